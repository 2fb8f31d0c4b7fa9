// The global IPv6 address of a network interface, from the output of `ip -json a`.
#pragma once

#include <string>

namespace dynamicdns::debian {

// The address the host uses on the named interface, or the empty text. Ends the process through
// the fatal log line when the ip utility cannot be run or fails.
std::string GetIPV6ByInterface(const std::string& name);

}  // namespace dynamicdns::debian
