// The global IPv6 address of a network interface, from the output of `ip -json a`.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dynamicdns::debian {

// One address of an interface.
struct AddrInfo {
  std::string Family;  // "inet" or "inet6"
  std::string Local;   // the address without prefix length
  std::int64_t Prefixlen = 0;
  std::string Scope;  // "global", "link", "host", ...
  std::string Label;
  std::int64_t ValidLifeTime = 0;
  // nullopt when the member is missing or not an integer; 0 marks a deprecated address.
  std::optional<std::int64_t> PreferredLifeTime;
  bool Mngtmpaddr = false;  // the address temporary privacy addresses are made from
  bool Tentative = false;   // duplicate address detection has not finished: not usable yet
  bool Dadfailed = false;   // duplicate address detection found the address in use elsewhere
};

// One interface of the utility's list.
struct Interface {
  std::int64_t Ifindex = 0;
  std::string Ifname;
  std::vector<std::string> Flags;
  std::int64_t Mtu = 0;
  std::string Qdisc;
  std::string Operstate;
  std::string Group;
  std::int64_t Txqlen = 0;
  std::string LinkType;
  std::string Address;
  std::string Broadcast;
  std::vector<debian::AddrInfo> AddrInfo;
};

// The whole output of `ip -json a`: the list of interfaces, in output order.
using InterfaceInfo = std::vector<Interface>;

// How long the ip utility may run before it is killed.
inline constexpr std::chrono::seconds kIpLimit{10};

// What the lookup found, or why the ip utility could not tell.
struct IPv6Lookup {
  std::string address;  // the address text, or the empty text when none qualifies
  // Set when the utility could not be started, failed, was killed or timed out: the caller
  // treats this as fatal. The address is then empty.
  std::string error;
};

// The address the host uses on the named interface, asked of the build's ip utility.
IPv6Lookup GetIPV6ByInterface(const std::string& name);

// The same with the utility and its time limit given (tests pass a stand-in).
IPv6Lookup GetIPV6ByInterfaceFrom(const std::string& program, const std::string& name,
                                  std::chrono::milliseconds limit);

// The utility's output decoded; nothing when it is not well-formed JSON. Members of the wrong
// type are left at their zero values.
InterfaceInfo DecodeInterfaceInfo(std::string_view output);

// Picks the address from the utility's output: among the inet6, global, mngtmpaddr entries of
// the interfaces named exactly `name` that are neither tentative nor dadfailed, the first one in
// this order of preference: global unicast and current, global unicast and deprecated,
// unique-local (fc00::/7) and current, unique-local and deprecated. The empty text when there
// is none.
std::string SelectIPv6(std::string_view output, const std::string& name);

}  // namespace dynamicdns::debian
