// The HTTP client settings this build fixes: its CA file and its user agent. Every request of
// the program is sent with them; the HTTP layer itself reads no build option.
#pragma once

#include <string>

#include "options/options.h"
#include "platform/http/http.h"

namespace dynamicdns::options {

// The default limits with the build's CA file (empty: the system's roots) and the user agent
// "dynamicdns/<version>".
inline http::Limits ClientSettings() {
  http::Limits limits;
  limits.ca_file = std::string(kCaFile);
  limits.user_agent = "dynamicdns/" + std::string(kVersion);
  return limits;
}

}  // namespace dynamicdns::options
