// The host's public IPv4 address, as a public IP-echo service sees it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"

namespace dynamicdns::ip {

// A reply whose address text was passed over because it is not one IPv4 address.
struct Rejected {
  std::string url;   // the service that sent it
  std::string text;  // the address text, exactly as received
};

// What one lookup found along the chain of echo services.
struct Lookup {
  std::string address;             // the first usable IPv4 address; empty: none was found
  std::string origin;              // the first service's `origin` text as received, if any
  std::vector<Rejected> rejected;  // in the order the services were asked
  // No address was found: why, as "<url>: <reason>" for each service asked, joined by "; ". A
  // reason is the HTTP client's error, or "unusable reply" and what was wrong with it.
  std::string error;
  // One for each service of the chain, in order: until when it asked to be sent nothing (a 429
  // or 503 reply with a Retry-After in the future, at most a day after the reply); nothing for
  // a service that did not ask, or was not asked.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> busy_until;
};

// Asks the echo service, then each fallback service in order, until one names a usable IPv4
// address. Requests are made over IPv4 only, so a dual-stack service sees the IPv4 address. A
// service whose entry in `skipped` (by its place in the chain) is true is left out.
Lookup LookUpIPv4(const std::vector<bool>& skipped = {});

// The number of services in the chain: the echo service and its fallbacks.
std::size_t EchoServiceCount();

// The same with the services and the client limits given (tests use loopback services). The
// first URL is answered in the echo form only; the later ones in any form FallbackAddressOf takes.
Lookup LookUpIPv4From(const std::vector<std::string>& urls, const http::Limits& limits,
                      const std::vector<bool>& skipped = {});

// What the `ipv4` command shows: the lookup's address, or else the first service's `origin` text
// exactly as received; the empty text when neither was obtained.
std::string GetIPv4();

// The same against one echo URL and client limits.
std::string GetIPv4From(const std::string& url, const http::Limits& limits);

// The `origin` member of an echo reply body when the body is a JSON object and the member a
// string (the last one when it occurs twice); otherwise the empty text.
std::string OriginOf(std::string_view body);

// The address text a fallback service's reply names: a JSON object's `origin` string or, when it
// has none, its `ip` string; or a body that is not JSON but one IPv4 address with whitespace
// around it (the whitespace dropped). Nothing when the body names no address.
std::optional<std::string> FallbackAddressOf(std::string_view body);

}  // namespace dynamicdns::ip
