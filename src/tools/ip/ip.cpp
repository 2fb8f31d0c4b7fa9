#include "tools/ip/ip.h"

#include "options/client.h"
#include "options/options.h"
#include "platform/json/json.h"

namespace dynamicdns::ip {
namespace {

// An echo reply is a few dozen bytes; a body larger than this is not one.
constexpr std::size_t kMaxReply = 64 * 1024;

}  // namespace

std::string OriginOf(std::string_view body) {
  const auto reply = json::Parse(body);
  if (!reply || reply->kind != json::Value::Kind::Object) return {};
  const json::Value* origin = nullptr;
  for (const auto& [name, value] : reply->members) {
    if (name == "origin") origin = &value;
  }
  if (origin == nullptr || origin->kind != json::Value::Kind::String) return {};
  return origin->text;
}

std::string GetIPv4From(const std::string& url, const http::Limits& limits) {
  std::string body;
  bool too_large = false;
  const http::Request request{.method = "GET", .url = url, .body = {}, .headers = {}};
  const http::Outcome outcome = http::Perform(
      request,
      [&](std::string_view piece) {
        if (body.size() + piece.size() > kMaxReply) {
          // Not an echo reply: stop the download here rather than read it to its end.
          too_large = true;
          throw http::StopReading();
        }
        body.append(piece);
      },
      limits);
  if (!outcome.answered || too_large) return {};
  return OriginOf(body);
}

std::string GetIPv4() {
  return GetIPv4From(std::string(options::kEchoUrl), options::ClientSettings());
}

}  // namespace dynamicdns::ip
