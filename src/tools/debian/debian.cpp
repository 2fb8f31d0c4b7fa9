#include "tools/debian/debian.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "options/options.h"
#include "platform/json/decode.h"
#include "platform/json/json.h"
#include "platform/proc/proc.h"

namespace dynamicdns::debian {
namespace {

bool TakeAddrInfo(const json::Value& value, AddrInfo& addr) {
  return json::DecodeObject(value, {
                                       {"family", json::Text(addr.Family)},
                                       {"local", json::Text(addr.Local)},
                                       {"prefixlen", json::Integer(addr.Prefixlen)},
                                       {"scope", json::Text(addr.Scope)},
                                       {"label", json::Text(addr.Label)},
                                       {"valid_life_time", json::Integer(addr.ValidLifeTime)},
                                       {"preferred_life_time",
                                        [&addr](const json::Value& v) {
                                          if (v.kind == json::Value::Kind::Null) return true;
                                          std::int64_t seconds = 0;
                                          if (!json::TakeInt(v, seconds)) return false;
                                          addr.PreferredLifeTime = seconds;
                                          return true;
                                        }},
                                       {"mngtmpaddr", json::Bool(addr.Mngtmpaddr)},
                                       {"tentative", json::Bool(addr.Tentative)},
                                       {"dadfailed", json::Bool(addr.Dadfailed)},
                                   });
}

bool TakeInterface(const json::Value& value, Interface& interface) {
  return json::DecodeObject(value, {
                                       {"ifindex", json::Integer(interface.Ifindex)},
                                       {"ifname", json::Text(interface.Ifname)},
                                       {"flags", json::TextList(interface.Flags)},
                                       {"mtu", json::Integer(interface.Mtu)},
                                       {"qdisc", json::Text(interface.Qdisc)},
                                       {"operstate", json::Text(interface.Operstate)},
                                       {"group", json::Text(interface.Group)},
                                       {"txqlen", json::Integer(interface.Txqlen)},
                                       {"link_type", json::Text(interface.LinkType)},
                                       {"address", json::Text(interface.Address)},
                                       {"broadcast", json::Text(interface.Broadcast)},
                                       {"addr_info",
                                        [&interface](const json::Value& v) {
                                          return json::TakeList(v, interface.AddrInfo,
                                                                TakeAddrInfo);
                                        }},
                                   });
}

// A tentative address cannot be used until duplicate address detection passes, and one that
// failed it belongs to another host.
bool Qualifies(const AddrInfo& addr) {
  return addr.Family == "inet6" && addr.Scope == "global" && addr.Mngtmpaddr && !addr.Tentative &&
         !addr.Dadfailed;
}

// After a prefix change the old address lingers, still global and mngtmpaddr, with a preferred
// lifetime of 0; registering it would publish an address that is being withdrawn.
bool Deprecated(const AddrInfo& addr) { return addr.PreferredLifeTime == 0; }

// A unique-local address (fc00::/7) has global scope too, but cannot be reached from outside
// the site.
bool UniqueLocal(const AddrInfo& addr) {
  in6_addr bytes{};
  if (::inet_pton(AF_INET6, addr.Local.c_str(), &bytes) != 1) return false;
  return (bytes.s6_addr[0] & 0xFE) == 0xFC;
}

// Lower is better: a global unicast address before a unique-local one, and within each a
// current address before a deprecated one.
int Rank(const AddrInfo& addr) { return (UniqueLocal(addr) ? 2 : 0) + (Deprecated(addr) ? 1 : 0); }

}  // namespace

InterfaceInfo DecodeInterfaceInfo(std::string_view output) {
  InterfaceInfo interfaces;
  const std::optional<json::Value> value = json::Parse(output);
  if (!value) return interfaces;
  json::TakeList(*value, interfaces, TakeInterface);
  return interfaces;
}

std::string SelectIPv6(std::string_view output, const std::string& name) {
  const InterfaceInfo interfaces = DecodeInterfaceInfo(output);
  const AddrInfo* best = nullptr;
  for (const Interface& interface : interfaces) {
    if (interface.Ifname != name) continue;
    for (const AddrInfo& addr : interface.AddrInfo) {
      if (!Qualifies(addr)) continue;
      if (best == nullptr || Rank(addr) < Rank(*best)) best = &addr;
    }
  }
  return best != nullptr ? best->Local : std::string();
}

IPv6Lookup GetIPV6ByInterfaceFrom(const std::string& program, const std::string& name,
                                  std::chrono::milliseconds limit) {
  const proc::Result result = proc::Run(program, {"-json", "a"}, limit);
  if (!result.started || result.timed_out || result.too_large || !result.exited ||
      result.exit_status != 0) {
    return {{}, result.error};
  }
  return {SelectIPv6(result.out, name), {}};
}

IPv6Lookup GetIPV6ByInterface(const std::string& name) {
  return GetIPV6ByInterfaceFrom(std::string(options::kIpProgram), name, kIpLimit);
}

}  // namespace dynamicdns::debian
