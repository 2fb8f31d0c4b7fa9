// What counts as an IPv4 address when one is to be registered.
#pragma once

#include <string_view>

namespace dynamicdns::ip {

// Whether text is exactly one dotted-quad IPv4 address: four decimal numbers from 0 to 255 with
// no sign, no leading zero and nothing around them. A proxy's comma-separated list, an IPv6
// address, a host name or a padded text is not one.
bool IsIPv4(std::string_view text);

}  // namespace dynamicdns::ip
