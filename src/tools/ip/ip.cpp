#include "tools/ip/ip.h"

#include "net/client.h"
#include "options/client.h"
#include "options/options.h"
#include "platform/http/retry_after.h"
#include "platform/json/json.h"
#include "platform/text/text.h"
#include "tools/ip/address.h"

namespace dynamicdns::ip {
namespace {

// An echo reply is a few dozen bytes; a body larger than this is not one.
constexpr std::size_t kMaxReply = 64 * 1024;

// The member of an echo reply that holds the address; a fallback service may name it "ip".
constexpr std::string_view kOrigin = "origin";

constexpr std::string_view kTooLarge = "unusable reply: larger than ";
constexpr std::string_view kNoAddress = "no address in it";
constexpr std::string_view kNotAsked = "not asked: it asked for time with Retry-After";
constexpr std::string_view kNotIPv4 = "not one IPv4 address";

// The text of the member `name` when it is a string (the last one when it occurs twice).
std::optional<std::string> StringMember(const json::Value& object, std::string_view name) {
  const json::Value* member = nullptr;
  for (const auto& [key, value] : object.members) {
    if (key == name) member = &value;
  }
  if (member == nullptr || member->kind != json::Value::Kind::String) return std::nullopt;
  return member->text;
}

std::optional<std::string> EchoOriginOf(std::string_view body) {
  const auto reply = json::Parse(body);
  if (!reply || reply->kind != json::Value::Kind::Object) return std::nullopt;
  return StringMember(*reply, kOrigin);
}

// A reply body, or why there is none to use; and whether the service asked for time.
struct Fetched {
  std::optional<std::string> body;
  long http_status = 0;  // the reply's HTTP status, when one came
  std::string error;     // no body: why
  std::optional<std::chrono::steady_clock::time_point> busy_until;  // see Lookup
};

std::int64_t SecondsSinceEpoch() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

// The whole reply body and its status; or why there is none to use: the exchange failed, or the
// body is too large to be a reply. Either way, whether the service asked for time.
Fetched Fetch(const std::string& url, const http::Limits& limits) {
  std::string body;
  bool too_large = false;
  const http::Request request{
      .method = "GET", .url = url, .body = {}, .headers = {}, .ipv4_only = true};
  const http::Outcome outcome = net::PerformHttp(
      request,
      [&](std::string_view piece) {
        if (body.size() + piece.size() > kMaxReply) {
          // Not an echo reply: stop the download here rather than read it to its end.
          too_large = true;
          return false;
        }
        body.append(piece);
        return true;
      },
      limits);
  Fetched fetched;
  if (outcome.answered) {
    if (const auto wait =
            http::RequestedWait(outcome.status, outcome.retry_after, SecondsSinceEpoch())) {
      fetched.busy_until = std::chrono::steady_clock::now() + *wait;
    }
  }
  if (too_large) {
    fetched.error = std::string(kTooLarge) + std::to_string(kMaxReply) + " bytes";
  } else if (!outcome.answered) {
    fetched.error = outcome.error;
  } else {
    fetched.body = std::move(body);
    fetched.http_status = outcome.status;
  }
  return fetched;
}

std::string Unusable(long http_status, std::string_view what) {
  return "unusable reply (HTTP " + std::to_string(http_status) + "): " + std::string(what);
}

void AddFailure(Lookup& lookup, const std::string& url, std::string_view reason) {
  if (!lookup.error.empty()) lookup.error += "; ";
  lookup.error += url;
  lookup.error += ": ";
  lookup.error += reason;
}

std::vector<std::string> ServiceUrls() {
  std::vector<std::string> urls{std::string(options::kEchoUrl)};
  for (const std::string_view url : options::kEchoFallbackUrls) urls.emplace_back(url);
  return urls;
}

std::string Shown(const Lookup& lookup) {
  return lookup.address.empty() ? lookup.origin : lookup.address;
}

}  // namespace

std::string OriginOf(std::string_view body) { return EchoOriginOf(body).value_or(""); }

std::optional<std::string> FallbackAddressOf(std::string_view body) {
  if (const auto reply = json::Parse(body)) {
    if (reply->kind != json::Value::Kind::Object) return std::nullopt;
    if (auto origin = StringMember(*reply, kOrigin)) return origin;
    return StringMember(*reply, "ip");
  }
  const std::string_view trimmed = text::Trim(body);
  if (!IsIPv4(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

Lookup LookUpIPv4From(const std::vector<std::string>& urls, const http::Limits& limits,
                      const std::vector<bool>& skipped) {
  Lookup lookup;
  lookup.busy_until.resize(urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (i < skipped.size() && skipped[i]) {
      AddFailure(lookup, urls[i], kNotAsked);
      continue;
    }
    const Fetched fetched = Fetch(urls[i], limits);
    lookup.busy_until[i] = fetched.busy_until;
    if (!fetched.body) {
      AddFailure(lookup, urls[i], fetched.error);
      continue;
    }
    const std::string& body = *fetched.body;
    const std::optional<std::string> named = i == 0 ? EchoOriginOf(body) : FallbackAddressOf(body);
    if (!named) {
      AddFailure(lookup, urls[i], Unusable(fetched.http_status, kNoAddress));
      continue;
    }
    if (i == 0) lookup.origin = *named;
    if (IsIPv4(*named)) {
      lookup.address = *named;
      lookup.error.clear();
      return lookup;
    }
    lookup.rejected.push_back({urls[i], *named});
    AddFailure(lookup, urls[i], Unusable(fetched.http_status, kNotIPv4));
  }
  return lookup;
}

Lookup LookUpIPv4(const std::vector<bool>& skipped) {
  return LookUpIPv4From(ServiceUrls(), options::ClientSettings(), skipped);
}

std::size_t EchoServiceCount() { return 1 + options::kEchoFallbackUrls.size(); }

std::string GetIPv4From(const std::string& url, const http::Limits& limits) {
  return Shown(LookUpIPv4From({url}, limits));
}

std::string GetIPv4() { return Shown(LookUpIPv4()); }

}  // namespace dynamicdns::ip
