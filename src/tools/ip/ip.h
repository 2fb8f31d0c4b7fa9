// The host's public IPv4 address, as a public IP-echo service sees it.
#pragma once

#include <string>

#include "platform/http/http.h"

namespace dynamicdns::ip {

// The echo service's `origin` text, exactly as received; the empty text when none was obtained.
std::string GetIPv4();

// The same lookup against any echo URL and client limits (tests use loopback services).
std::string GetIPv4From(const std::string& url, const http::Limits& limits);

}  // namespace dynamicdns::ip
