// The one HTTP client of the program (libcurl): the same settings for every request.
//
// Connect within 30 s with TCP keep-alive every 30 s, TLS handshake within 10 s, certificates
// verified against the system's roots (or the given CA file), HTTP/2 offered for HTTPS, at
// most 10 requests across redirects (301/302/303 turn into a GET without body, 307/308 repeat
// method and body), gzip asked for and decoded, the given user agent, proxies chosen from the
// conventional environment variables (never for loopback), and at most 60 s for a whole exchange.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dynamicdns::http {

// Limits and the settings the caller fixes (the build's CA file and user agent).
struct Limits {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds handshake{10'000};
  std::chrono::milliseconds total{60'000};
  long max_requests = 10;  // the first request and its redirects together
  std::string ca_file;     // PEM bundle of trusted roots; empty: the system's roots
  std::string user_agent;  // the User-Agent header; empty: none
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::string body;
  std::vector<std::string> headers;  // "Name: value"
  // Resolve and connect over IPv4 only; a proxy, when one is used, is reached as usual.
  bool ipv4_only = false;
};

struct Outcome {
  bool answered = false;  // a reply arrived (any status); false: the exchange failed
  long status = 0;        // HTTP status of the final reply
  // The exchange failed after the final reply's headers had come whole: its body was cut short
  // (the sink has what arrived, perhaps nothing).
  bool cut_short = false;
  std::string error;  // why the exchange failed, for a log line
  // The final reply's Retry-After header value, blanks around it dropped (several such headers
  // joined by ", ", as one field); empty when it had none. Its meaning is the caller's to judge.
  std::string retry_after;
};

// Receives the (decoded) reply body piece by piece as it arrives, and returns whether to go on.
// A sink that returns false wants no more of the reply: the transfer is aborted at once (the rest
// is never downloaded) and the exchange counts as failed.
using BodySink = std::function<bool(std::string_view)>;

struct ProxyEnvironment;  // platform/http/proxy.h

// Sends the request, with a proxy chosen from the given variables for each request, and streams
// the reply body into sink. Built into the network module only (http.cpp), with libcurl; the
// program reaches it through net::PerformHttp (net/client.h).
Outcome Perform(const Request& request, const BodySink& sink, const Limits& limits,
                const ProxyEnvironment& proxies);

}  // namespace dynamicdns::http
