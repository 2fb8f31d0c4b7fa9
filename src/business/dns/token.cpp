/*
 * Flattens a record into the string whose MD5 becomes its Token.
 */
#include "business/dns/token.h"

namespace dynamicdns::dns {

std::string TokenInput(std::string_view tag, const model::Record& record) {
  // Named because parts only views it; a temporary would dangle in the loop.
  const std::string ts = std::to_string(record.Ts);
  const std::string_view parts[] = {
      ts,          record.IPV4,    record.IPV6, record.Domain,
      record.Name, record.License, record.Sn,   record.Enabled ? "true" : "false"};
  std::string input(tag);
  for (const std::string_view part : parts) {
    // An empty field still adds its hyphen.
    input += '-';
    input += part;
  }
  return input;
}

}  // namespace dynamicdns::dns
