// The registration request record, as sent to the registration service.
#pragma once

#include <cstdint>
#include <string>

namespace dynamicdns::model {

struct Record {
  bool Enabled = false;
  std::string Name;
  std::string IPV4;
  std::string IPV6;
  std::string Domain;
  std::string Sn;
  std::string License;
  std::string Token;
  std::int64_t Ts = 0;
};

// The record as compact JSON, every member present, in field order.
std::string EncodeRecord(const Record& record);

}  // namespace dynamicdns::model
