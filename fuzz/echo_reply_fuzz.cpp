// Echo service reply bodies: the address found is what the body's `origin` string holds, and
// the status line's JSON string writer carries it through unchanged; a fallback service's
// plain-text reply gives an address only when it is one IPv4 address.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "platform/json/json.h"
#include "platform/json/quote.h"
#include "tools/ip/address.h"
#include "tools/ip/ip.h"

using namespace dynamicdns;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::Text(data, size);
  // A fallback's plain-text reply is taken only when it is one IPv4 address.
  const std::optional<std::string> fallback = ip::FallbackAddressOf(body);
  if (fallback && !json::Parse(body)) FUZZ_CHECK(ip::IsIPv4(*fallback));

  const std::string origin = ip::OriginOf(body);
  if (origin.empty()) return 0;

  const std::optional<json::Value> reply = json::Parse(body);
  FUZZ_CHECK(reply && reply->kind == json::Value::Kind::Object);

  const std::optional<json::Value> quoted = json::Parse(json::Quote(origin));
  FUZZ_CHECK(quoted && quoted->kind == json::Value::Kind::String && quoted->text == origin);
  return 0;
}
