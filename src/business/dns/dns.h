// The registration request: stamps, signs and posts a Record, echoing the service's reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/record.h"
#include "platform/http/http.h"

namespace dynamicdns::dns {

// MD5 of the bytes of text as 32 lower-case hexadecimal digits.
std::string Md5Value(std::string_view text);

// Posts the record to the registration service and echoes the reply body (its first MiB; the
// rest is read and dropped) and a line break to standard output. Returns true only when the service
// answered with a 2xx status.
bool UpdatePowerDNS(model::Record record);

// What became of one registration request.
struct Result {
  bool accepted = false;  // the service answered with a 2xx status
  std::string reason;     // when not accepted: why, for a log line
};

// Where and how a request is sent.
struct Service {
  std::string base_url;  // "/register" is appended as it is
  std::string tag;       // heads the token input
  http::Limits limits;
};

// UpdatePowerDNS, telling why a request was not accepted. Uses server.baseUrl, the build's
// token tag and the current time.
Result Register(model::Record record);

// The same request to any service, stamped with the given time in seconds since the epoch.
Result RegisterWith(model::Record record, const Service& service, std::int64_t now);

}  // namespace dynamicdns::dns
