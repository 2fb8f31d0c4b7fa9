// One request and its reply, without following redirects.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http.h"
#include "platform/http/url.h"

namespace dynamicdns::http {

struct Hop {
  std::string method;
  Url url;
  std::string body;
  std::vector<std::string> headers;
  std::string proxy;  // empty: connect directly
  bool ipv4_only = false;
};

struct HopResult {
  bool answered = false;
  long status = 0;
  bool redirected = false;  // a 301/302/303/307/308 reply with a non-empty Location header
  std::string location;     // its target, absolute; empty when it could not be resolved
  bool cut_short = false;   // not answered, but only because the body could not be read whole
  std::string error;
  std::string retry_after;  // the reply's Retry-After header value (see Outcome)
};

// Whether a reply with this status and a non-empty Location header is followed.
bool IsRedirect(long status);

// Sends one request. The reply body goes to sink unless the reply is a redirect. The exchange
// gives up at deadline, when connecting takes longer than limits.connect, or when a TLS
// handshake takes longer than limits.handshake.
HopResult Exchange(const Hop& hop, const BodySink& sink, const Limits& limits,
                   std::chrono::steady_clock::time_point deadline);

}  // namespace dynamicdns::http
