// The parts of a request URL that decide how it is sent.
#pragma once

#include <optional>
#include <string>

namespace dynamicdns::http {

struct Url {
  std::string text;    // the URL as libcurl normalised it
  std::string scheme;  // "http" or "https"
  std::string host;    // as written (an IPv6 address keeps its brackets)
  std::string port;    // the explicit port, or the scheme's default
};

// An absolute http or https URL with a host; nullopt for anything else (no scheme, another
// scheme, no host, malformed). No scheme is ever guessed.
std::optional<Url> ParseUrl(const std::string& url);

}  // namespace dynamicdns::http
