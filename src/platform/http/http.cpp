#include "platform/http/http.h"

#include <chrono>

#include "platform/http/exchange.h"
#include "platform/http/proxy.h"
#include "platform/http/url.h"

namespace dynamicdns::http {
namespace {

constexpr std::string_view kBadUrl = "unsupported or malformed URL: ";
constexpr std::string_view kBadLocation = "redirect with an unusable Location";
constexpr std::string_view kDowngrade = "refused a redirect from https to http";
constexpr std::string_view kTooManyRedirects = "stopped after too many redirects";

Outcome Failed(std::string error) {
  Outcome outcome;
  outcome.error = std::move(error);
  return outcome;
}

// The request that follows a redirect: 301, 302 and 303 turn into a GET without body (a HEAD
// stays a HEAD), 307 and 308 repeat the method and the body.
void Redirect(Hop& hop, long status, Url target) {
  if (status == 301 || status == 302 || status == 303) {
    if (hop.method != "GET" && hop.method != "HEAD") hop.method = "GET";
    hop.body.clear();
  }
  hop.url = std::move(target);
}

}  // namespace

Outcome PerformWithProxies(const Request& request, const BodySink& sink, const Limits& limits,
                           const ProxyEnvironment& proxies) {
  const auto deadline = std::chrono::steady_clock::now() + limits.total;
  auto url = ParseUrl(request.url);
  if (!url) return Failed(std::string(kBadUrl) + request.url);
  Hop hop{.method = request.method,
          .url = std::move(*url),
          .body = request.body,
          .headers = request.headers,
          .proxy = {},
          .ipv4_only = request.ipv4_only};

  for (long sent = 0; sent < limits.max_requests; ++sent) {
    // Each request, redirects included, gets its own proxy choice.
    hop.proxy = ChooseProxy(proxies, hop.url.scheme, hop.url.host, hop.url.port);
    const HopResult result = Exchange(hop, sink, limits, deadline);
    if (!result.answered) {
      Outcome failed = Failed(result.error);
      failed.cut_short = result.cut_short;
      return failed;
    }
    if (!result.redirected) {
      Outcome outcome;
      outcome.answered = true;
      outcome.status = result.status;
      outcome.retry_after = result.retry_after;
      return outcome;
    }
    auto target = ParseUrl(result.location);
    if (!target) return Failed(std::string(kBadLocation));
    // What was asked over TLS is never sent, nor its answer taken, in the clear.
    if (hop.url.scheme == "https" && target->scheme == "http") {
      return Failed(std::string(kDowngrade));
    }
    Redirect(hop, result.status, std::move(*target));
  }
  return Failed(std::string(kTooManyRedirects));
}

Outcome Perform(const Request& request, const BodySink& sink, const Limits& limits) {
  return PerformWithProxies(request, sink, limits, ProcessProxyEnvironment());
}

}  // namespace dynamicdns::http
