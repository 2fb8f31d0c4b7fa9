#include "model/record.h"

#include <string_view>

#include "platform/json/quote.h"

namespace dynamicdns::model {
namespace {

void AppendText(std::string& out, std::string_view key, std::string_view value) {
  out += ",\"";
  out += key;
  out += "\":";
  json::AppendString(out, value);
}

}  // namespace

std::string EncodeRecord(const Record& record) {
  std::string out = "{\"enabled\":";
  out += record.Enabled ? "true" : "false";
  AppendText(out, "name", record.Name);
  AppendText(out, "ipv4", record.IPV4);
  AppendText(out, "ipv6", record.IPV6);
  AppendText(out, "domain", record.Domain);
  AppendText(out, "sn", record.Sn);
  AppendText(out, "license", record.License);
  AppendText(out, "token", record.Token);
  out += ",\"ts\":";
  out += std::to_string(record.Ts);
  out += '}';
  return out;
}

}  // namespace dynamicdns::model
