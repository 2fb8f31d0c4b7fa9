#include "tools/debian/debian.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <utility>

#include "options/options.h"
#include "platform/json/decode.h"
#include "platform/json/json.h"
#include "platform/proc/proc.h"

namespace dynamicdns::debian {
namespace {

constexpr std::string_view kAddressTooLong = ": address too long (over 64 KiB)";
static_assert(kMaxAddress == 64 * 1024, "the error text names the bound");

// The keys of the members that influence the pick.
constexpr std::string_view kIfname = "ifname";
constexpr std::string_view kAddrInfo = "addr_info";
constexpr std::string_view kFamily = "family";
constexpr std::string_view kLocal = "local";
constexpr std::string_view kScope = "scope";
constexpr std::string_view kPreferredLifeTime = "preferred_life_time";
constexpr std::string_view kMngtmpaddr = "mngtmpaddr";
constexpr std::string_view kTentative = "tentative";
constexpr std::string_view kDadfailed = "dadfailed";

constexpr std::string_view kInet6 = "inet6";
constexpr std::string_view kGlobal = "global";

// The most bytes of a key that can name one of those members: it matches without regard to
// case, and a character that folds onto an ASCII letter takes at most three bytes.
constexpr std::size_t kLongestKey = 3 * kPreferredLifeTime.size();

bool TakeAddrInfo(const json::Value& value, AddrInfo& addr) {
  return json::DecodeObject(value, {
                                       {kFamily, json::Text(addr.Family)},
                                       {kLocal, json::Text(addr.Local)},
                                       {"prefixlen", json::Integer(addr.Prefixlen)},
                                       {kScope, json::Text(addr.Scope)},
                                       {"label", json::Text(addr.Label)},
                                       {"valid_life_time", json::Integer(addr.ValidLifeTime)},
                                       {kPreferredLifeTime,
                                        [&addr](const json::Value& v) {
                                          if (v.kind == json::Value::Kind::Null) return true;
                                          std::int64_t seconds = 0;
                                          if (!json::TakeInt(v, seconds)) return false;
                                          addr.PreferredLifeTime = seconds;
                                          return true;
                                        }},
                                       {kMngtmpaddr, json::Bool(addr.Mngtmpaddr)},
                                       {kTentative, json::Bool(addr.Tentative)},
                                       {kDadfailed, json::Bool(addr.Dadfailed)},
                                   });
}

bool TakeInterface(const json::Value& value, Interface& interface) {
  return json::DecodeObject(value, {
                                       {"ifindex", json::Integer(interface.Ifindex)},
                                       {kIfname, json::Text(interface.Ifname)},
                                       {"flags", json::TextList(interface.Flags)},
                                       {"mtu", json::Integer(interface.Mtu)},
                                       {"qdisc", json::Text(interface.Qdisc)},
                                       {"operstate", json::Text(interface.Operstate)},
                                       {"group", json::Text(interface.Group)},
                                       {"txqlen", json::Integer(interface.Txqlen)},
                                       {"link_type", json::Text(interface.LinkType)},
                                       {"address", json::Text(interface.Address)},
                                       {"broadcast", json::Text(interface.Broadcast)},
                                       {kAddrInfo,
                                        [&interface](const json::Value& v) {
                                          return json::TakeList(v, interface.AddrInfo,
                                                                TakeAddrInfo);
                                        }},
                                   });
}

// A tentative address cannot be used until duplicate address detection passes, and one that
// failed it belongs to another host.
bool Qualifies(const AddrInfo& addr) {
  return addr.Family == kInet6 && addr.Scope == kGlobal && addr.Mngtmpaddr && !addr.Tentative &&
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

IPv6Selector::IPv6Selector(std::string name)
    : name_(std::move(name)), reader_([this](const json::Event& event) { Take(event); }) {}

void IPv6Selector::Feed(std::string_view piece) { reader_.Feed(piece); }

Selection IPv6Selector::Finish() {
  if (!reader_.Finish() || !best_) return {};
  if (best_->local.size() > kMaxAddress) return {{}, true};
  return {std::move(best_->local), false};
}

void IPv6Selector::Take(const json::Event& event) {
  using Kind = json::Event::Kind;
  switch (event.kind) {
    case Kind::BeginObject:
    case Kind::BeginArray:
      return Open(event.kind == Kind::BeginArray);
    case Kind::EndObject:
    case Kind::EndArray:
      return Close();
    case Kind::BeginKey:
      in_key_ = true;
      key_.clear();
      text_ = &key_;
      text_limit_ = kLongestKey + 1;
      return;
    case Kind::BeginString:
      return BeginText(member_);
    case Kind::Text:
      if (text_ != nullptr && text_->size() < text_limit_) {
        text_->append(event.text.substr(0, text_limit_ - text_->size()));
      }
      return;
    case Kind::EndText:
      text_ = nullptr;
      if (in_key_) return EndKey();
      member_ = Member::None;
      return;
    case Kind::Null:
    case Kind::Boolean:
    case Kind::Number:
      return Scalar(event);
  }
}

// The member the key names, among those the pick reads in the container it is in.
void IPv6Selector::EndKey() {
  in_key_ = false;
  member_ = Member::None;
  const auto is = [this](std::string_view field) { return json::EqualFoldKey(key_, field); };
  if (Parent() == Role::Interface) {
    if (is(kIfname)) member_ = Member::Ifname;
    if (is(kAddrInfo)) member_ = Member::AddrInfo;
  } else if (Parent() == Role::Address) {
    if (is(kFamily)) member_ = Member::Family;
    if (is(kLocal)) member_ = Member::Local;
    if (is(kScope)) member_ = Member::Scope;
    if (is(kPreferredLifeTime)) member_ = Member::PreferredLifeTime;
    if (is(kMngtmpaddr)) member_ = Member::Mngtmpaddr;
    if (is(kTentative)) member_ = Member::Tentative;
    if (is(kDadfailed)) member_ = Member::Dadfailed;
  }
}

// A container's role follows from where it opens; a member of the wrong type is read past.
void IPv6Selector::Open(bool array) {
  Role role = Role::Other;
  if (roles_.empty()) {
    if (array) role = Role::Interfaces;
  } else if (Parent() == Role::Interfaces) {
    if (!array) role = Role::Interface;
  } else if (Parent() == Role::Interface) {
    if (array && member_ == Member::AddrInfo) role = Role::Addresses;
  } else if (Parent() == Role::Addresses) {
    if (!array) role = Role::Address;
  }
  member_ = Member::None;
  roles_.push_back(role);
  switch (role) {
    case Role::Interface:
      ifname_.clear();
      interface_best_.reset();
      break;
    case Role::Addresses:  // a later addr_info list replaces an earlier one
      interface_best_.reset();
      break;
    case Role::Address:
      entry_ = AddrInfo{};
      break;
    default:
      break;
  }
}

void IPv6Selector::Close() {
  const Role role = roles_.back();
  roles_.pop_back();
  member_ = Member::None;
  if (role == Role::Address && Qualifies(entry_)) {
    const int rank = Rank(entry_);
    if (!interface_best_ || rank < interface_best_->rank) {
      interface_best_ = Candidate{std::move(entry_.Local), rank};
    }
  } else if (role == Role::Interface && ifname_ == name_ && interface_best_) {
    if (!best_ || interface_best_->rank < best_->rank) best_ = std::move(interface_best_);
  }
}

// A string value replaces the text it goes to; only as much of it is kept as can still matter.
void IPv6Selector::BeginText(Member member) {
  text_ = nullptr;
  if (Parent() == Role::Interface && member == Member::Ifname) {
    text_ = &ifname_;
    text_limit_ = name_.size() + 1;
  } else if (Parent() == Role::Address && member == Member::Family) {
    text_ = &entry_.Family;
    text_limit_ = kInet6.size() + 1;
  } else if (Parent() == Role::Address && member == Member::Scope) {
    text_ = &entry_.Scope;
    text_limit_ = kGlobal.size() + 1;
  } else if (Parent() == Role::Address && member == Member::Local) {
    text_ = &entry_.Local;
    text_limit_ = kMaxAddress + 1;
  }
  if (text_ != nullptr) text_->clear();
}

// Null leaves every field as it is but makes the addr_info list absent; a value of the wrong
// type leaves its field as it is.
void IPv6Selector::Scalar(const json::Event& event) {
  const Member member = member_;
  member_ = Member::None;
  using Kind = json::Event::Kind;
  if (Parent() == Role::Interface) {
    if (member == Member::AddrInfo && event.kind == Kind::Null) interface_best_.reset();
    return;
  }
  if (Parent() != Role::Address) return;
  if (event.kind == Kind::Boolean) {
    if (member == Member::Mngtmpaddr) entry_.Mngtmpaddr = event.boolean;
    if (member == Member::Tentative) entry_.Tentative = event.boolean;
    if (member == Member::Dadfailed) entry_.Dadfailed = event.boolean;
  } else if (event.kind == Kind::Number && member == Member::PreferredLifeTime &&
             event.number == json::Value::Kind::Integer) {
    entry_.PreferredLifeTime = event.integer;
  }
}

Selection SelectIPv6(std::string_view output, const std::string& name) {
  IPv6Selector selector(name);
  selector.Feed(output);
  return selector.Finish();
}

const AddrInfo* PickIPv6(const InterfaceInfo& interfaces, const std::string& name) {
  const AddrInfo* best = nullptr;
  for (const Interface& interface : interfaces) {
    if (interface.Ifname != name) continue;
    for (const AddrInfo& addr : interface.AddrInfo) {
      if (!Qualifies(addr)) continue;
      if (best == nullptr || Rank(addr) < Rank(*best)) best = &addr;
    }
  }
  return best;
}

IPv6Lookup GetIPV6ByInterfaceFrom(const std::string& program, const std::string& name,
                                  std::chrono::milliseconds limit) {
  IPv6Selector selector(name);
  proc::Sinks sinks;
  sinks.out = [&selector](std::string_view piece) { selector.Feed(piece); };
  sinks.err = [](std::string_view) {};  // captured and not shown: nothing of it is kept
  const proc::Result result = proc::Run(program, {"-json", "a"}, limit, proc::kMaxOutput, sinks);
  if (!result.started || result.timed_out || result.too_large || !result.exited ||
      result.exit_status != 0) {
    return {{}, result.error};
  }
  Selection selection = selector.Finish();
  if (selection.too_long) return {{}, program + std::string(kAddressTooLong)};
  return {std::move(selection.address), {}};
}

IPv6Lookup GetIPV6ByInterface(const std::string& name) {
  return GetIPV6ByInterfaceFrom(std::string(options::kIpProgram), name, kIpLimit);
}

}  // namespace dynamicdns::debian
