// The host's public IPv4 address, as a public IP-echo service sees it.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/http.h"

namespace dynamicdns::ip {

// The echo service's `origin` text, exactly as received; the empty text when none was obtained.
std::string GetIPv4();

// The same lookup against any echo URL with any client settings (tests use loopback services).
std::string GetIPv4From(const std::string& url, const http::Limits& limits);

// The `origin` member of an echo reply body when the body is a JSON object and the member a
// string (the last one when it occurs twice); otherwise the empty text.
std::string OriginOf(std::string_view body);

}  // namespace dynamicdns::ip
