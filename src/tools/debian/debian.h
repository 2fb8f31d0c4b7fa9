// The global IPv6 address of a network interface, from the output of `ip -json a`.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/stream.h"
#include "tools/debian/rules.h"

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
  bool Temporary = false;   // a privacy address, replaced every day or so
  bool Deprecated = false;  // marked deprecated: being withdrawn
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
  // Set when the utility could not be started, failed, was killed, timed out or wrote more than
  // proc::kMaxOutput, or when the address it gives is over kMaxAddress bytes: the caller treats
  // this as fatal. The address is then empty.
  std::string error;
  // No address and no error: why none qualifies, as the log says it ("no IPv6 address of eth0
  // qualifies (rule mngtmpaddr): ...").
  std::string why;
};

// The address the host uses on the named interface, asked of the build's ip utility, by the rule
// in force. `probe`: a rule that checks its address before handing it on (host:, whose machine
// must answer on the link) does so (a run that will not register IPv6 asks nothing of the link).
IPv6Lookup GetIPV6ByInterface(const std::string& name, bool probe = true);

// The same with the utility, its time limit and the rule given (tests pass a stand-in).
IPv6Lookup GetIPV6ByInterfaceFrom(const std::string& program, const std::string& name,
                                  std::chrono::milliseconds limit, const Choice& choice = {},
                                  bool probe = true);

// The utility's output decoded; nothing when it is not well-formed JSON. Members of the wrong
// type are left at their zero values.
InterfaceInfo DecodeInterfaceInfo(std::string_view output);

// The longest address text the lookup hands on, in bytes as read. The utility prints none longer
// than 45; whatever an output says, what a run keeps of it and sends stays small.
inline constexpr std::size_t kMaxAddress = 64 * 1024;

// What the pick found in the utility's output.
struct Selection {
  std::string address;    // the empty text when no entry qualifies
  bool too_long = false;  // the entry picked has an address over kMaxAddress bytes (address empty)
  std::string why;        // no address: why none qualifies
};

// Picks the address from the utility's output, among the entries of the interfaces named exactly
// `name` that the rule takes (Judge): the first in the rule's order (its rank, then its `before`),
// handed on as the rule publishes it (rules.h). The empty text when there is none, or when the
// output is not well-formed JSON. The output is read as InterfaceInfo is decoded from it, but
// piece by piece as it arrives and keeping only what the pick needs, so a run holds little more
// than the address it picks whatever the size of the output.
class IPv6Selector {
 public:
  explicit IPv6Selector(std::string name, Choice choice = {});
  IPv6Selector(const IPv6Selector&) = delete;
  IPv6Selector& operator=(const IPv6Selector&) = delete;

  // Reads the next piece of the output.
  void Feed(std::string_view piece);
  // The output has ended: what the pick found.
  Selection Finish();

 private:
  // What a container is to the pick; what is neither is read past.
  enum class Role : unsigned char { Other, Interfaces, Interface, Addresses, Address };
  // The member whose value comes next, among those the pick reads.
  enum class Member : unsigned char {
    None,
    Ifname,
    AddrInfo,
    Family,
    Local,
    Scope,
    PreferredLifeTime,
    Mngtmpaddr,
    Tentative,
    Dadfailed,
    Temporary,
    Deprecated,
  };
  struct Candidate {
    std::string local;
    Ranked ranked;
  };

  void Consider();

  void Take(const json::Event& event);
  void EndKey();
  void Open(bool array);
  void Close();
  void BeginText(Member member);
  void Scalar(const json::Event& event);
  Role Parent() const { return roles_.empty() ? Role::Other : roles_.back(); }

  std::string name_;
  Choice choice_;
  json::StreamReader reader_;
  std::vector<Role> roles_;  // of the open containers, outermost first
  Member member_ = Member::None;
  bool in_key_ = false;
  std::string key_;
  std::string* text_ = nullptr;  // where the string being read goes; nullptr: nowhere
  std::size_t text_limit_ = 0;   // the bytes of it kept: one more than any text it is compared with
  std::string ifname_;           // of the interface being read
  AddrInfo entry_;               // the address being read
  std::optional<Candidate> interface_best_;  // of the interface being read
  std::optional<Candidate> best_;
  std::vector<Passed> interface_passed_;   // of the interface being read, at most kMostShown
  std::size_t interface_more_passed_ = 0;  // beyond those
  NoneTaken none_;                         // of the interfaces of the name, for the text
};

// IPv6Selector over an output held whole.
Selection SelectIPv6(std::string_view output, const std::string& name, const Choice& choice = {});

// The entry the pick takes from decoded interfaces, or nullptr: the one whose address
// SelectIPv6 picks from the output they were decoded from (when not too long; under host:, the
// one whose prefix it takes).
const AddrInfo* PickIPv6(const InterfaceInfo& interfaces, const std::string& name,
                         const Choice& choice = {});

// The address the rule hands on for an entry it takes: the entry's own address text, or what the
// rule makes of it (under host:, its prefix with the identifier).
std::string Published(const AddrInfo& entry, const Choice& choice = {});

}  // namespace dynamicdns::debian
