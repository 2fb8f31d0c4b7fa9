// Echo service reply bodies: the address found is what the body's `origin` string holds, and
// the status line's JSON string writer carries it through unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "platform/json/json.h"
#include "platform/json/quote.h"
#include "tools/ip/ip.h"

using namespace dynamicdns;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::Text(data, size);
  const std::string origin = ip::OriginOf(body);
  if (origin.empty()) return 0;

  const std::optional<json::Value> reply = json::Parse(body);
  FUZZ_CHECK(reply && reply->kind == json::Value::Kind::Object);

  const std::optional<json::Value> quoted = json::Parse(json::Quote(origin));
  FUZZ_CHECK(quoted && quoted->kind == json::Value::Kind::String && quoted->text == origin);
  return 0;
}
