// The public IPv4 address as the update decision takes it.
#pragma once

#include <string>

#include "tools/ip/ip.h"

namespace dynamicdns::cmd {

// The first usable address of the echo services, or the empty text (a failed lookup). Each reply
// passed over because its address text is not one IPv4 address gets one log line.
std::string PublicIPv4();

// The log line's text for a passed-over reply: the service and the address text, quoted so that
// any byte stays visible, and shortened when it is long.
std::string IgnoredReplyText(const ip::Rejected& rejected);

}  // namespace dynamicdns::cmd
