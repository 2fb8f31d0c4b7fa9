/*
 * Runs the ip utility, reads its JSON while it is still arriving and picks one address of a named
 * interface by the rule in force. Each piece of output goes through Feed to the JSON reader, whose
 * events come back to Take. Take tracks the open containers, fills one entry at a time and has
 * Consider judge it when its object closes. The best entry of an interface competes for the final
 * pick only when that interface closes. Finish comes once, after the last piece, and turns the
 * pick into a Selection. A second path decodes the whole output into structs, which PickIPv6 ranks
 * with the same helpers.
 */
#include "tools/debian/debian.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <utility>

#include "options/options.h"
#include "platform/json/decode.h"
#include "platform/json/json.h"
#include "platform/proc/proc.h"
#include "platform/text/utf8.h"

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
constexpr std::string_view kTemporary = "temporary";
constexpr std::string_view kDeprecated = "deprecated";

// The one family the rules accept; its length also bounds how much of a family text BeginText
// keeps.
constexpr std::string_view kInet6 = "inet6";

// The most bytes of a key that can name one of those members: it matches without regard to
// case, and a character that folds onto an ASCII letter takes at most three bytes.
constexpr std::size_t kLongestKey = 3 * kPreferredLifeTime.size();

// Decodes one addr_info entry. It shares its key constants with EndKey, so that the whole-output
// decoder and the streaming one look for the same members.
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
                                          // Null counts as handled and leaves the optional empty,
                                          // which StateOf tells apart from a lifetime of 0.
                                          if (v.kind == json::Value::Kind::Null) return true;
                                          // Read into a local first, so that a value TakeInt
                                          // refuses leaves the optional as it was.
                                          std::int64_t seconds = 0;
                                          if (!json::TakeInt(v, seconds)) return false;
                                          addr.PreferredLifeTime = seconds;
                                          return true;
                                        }},
                                       {kMngtmpaddr, json::Bool(addr.Mngtmpaddr)},
                                       {kTentative, json::Bool(addr.Tentative)},
                                       {kDadfailed, json::Bool(addr.Dadfailed)},
                                       {kTemporary, json::Bool(addr.Temporary)},
                                       {kDeprecated, json::Bool(addr.Deprecated)},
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
                                          // Each element of the list goes through TakeAddrInfo,
                                          // which nests the address decoding inside that of its
                                          // interface.
                                          return json::TakeList(v, interface.AddrInfo,
                                                                TakeAddrInfo);
                                        }},
                                   });
}

// What the rules look at of an entry. After a prefix change the old address lingers, still
// global and mngtmpaddr, with a preferred lifetime of 0: it is deprecated.
AddressState StateOf(const AddrInfo& addr) {
  AddressState state;
  state.inet6 = addr.Family == kInet6;
  state.scope = addr.Scope;
  in6_addr bytes{};
  // inet_pton returns 1 only for a valid IPv6 text, so an IPv4 address or an empty text leaves
  // parsed false and the bytes uncopied.
  state.parsed = ::inet_pton(AF_INET6, addr.Local.c_str(), &bytes) == 1;
  if (state.parsed) std::copy(bytes.s6_addr, bytes.s6_addr + 16, state.bytes.begin());
  state.mngtmpaddr = addr.Mngtmpaddr;
  state.temporary = addr.Temporary;
  state.tentative = addr.Tentative;
  state.dadfailed = addr.Dadfailed;
  // An empty optional does not equal 0, so an entry without a lifetime is deprecated only if its
  // flag says so.
  state.deprecated = addr.PreferredLifeTime == 0 || addr.Deprecated;
  return state;
}

// Builds the key that before compares: the rule's rank for the entry, its preferred lifetime and
// its address bytes. A missing lifetime sorts as 0 here, although StateOf does not take it for
// deprecated.
Ranked RankedOf(const Choice& choice, const AddressState& state, Verdict verdict,
                const AddrInfo& addr) {
  return {choice.rule->rank(state, verdict), addr.PreferredLifeTime.value_or(0), state.bytes};
}

}  // namespace

InterfaceInfo DecodeInterfaceInfo(std::string_view output) {
  InterfaceInfo interfaces;
  const std::optional<json::Value> value = json::Parse(output);
  if (!value) return interfaces;
  json::TakeList(*value, interfaces, TakeInterface);
  return interfaces;
}

// The reader's callback captures this, so the selector must stay where it was built; that is why
// copying is deleted. Events arrive only through Feed and Finish, when the members declared after
// reader_ are already constructed.
IPv6Selector::IPv6Selector(std::string name, Choice choice)
    : name_(std::move(name)),
      choice_(std::move(choice)),
      reader_([this](const json::Event& event) { Take(event); }) {}

void IPv6Selector::Feed(std::string_view piece) { reader_.Feed(piece); }

// Call it once, after the last Feed: it moves the picked text out of best_.
Selection IPv6Selector::Finish() {
  // Whether the JSON is well-formed is known only at its end, so a pick already made from broken
  // output is dropped here.
  none_.well_formed = reader_.Finish();
  if (!none_.well_formed || !best_) return {{}, false, WhyNone(choice_, name_, none_)};
  // BeginText keeps up to kMaxAddress + 1 bytes, so the one extra byte is the sign of an overlong
  // text: 65536 bytes pass, while 65537 kept bytes mean too long.
  if (best_->local.size() > kMaxAddress) return {{}, true, {}};
  // Only the mngtmpaddr rule takes an entry whose address text is not an address; one without
  // any gives nothing to register, and the log hears why.
  if (best_->local.empty()) {
    // Set before WhyNone is called, since that builds its text from none_.
    none_.taken_without_text = true;
    return {{}, false, WhyNone(choice_, name_, none_)};
  }
  return {choice_.rule->publish(choice_, std::move(best_->local), best_->ranked.bytes), false, {}};
}

// The entry just read: a candidate of its interface, or one passed over and why.
void IPv6Selector::Consider() {
  const AddressState state = StateOf(entry_);
  const Verdict verdict = Judge(choice_, state);
  if (Takes(verdict)) {
    // Local can be moved out before RankedOf runs, because RankedOf reads only the state and the
    // lifetime of the entry.
    Candidate candidate{std::move(entry_.Local), RankedOf(choice_, state, verdict, entry_)};
    // The newcomer must come before the current best to replace it, so when before says no for a
    // tie, the earlier entry stays.
    if (!interface_best_ || choice_.rule->before(candidate.ranked, interface_best_->ranked)) {
      interface_best_ = std::move(candidate);
    }
  } else if (verdict != Verdict::NotInet6) {
    // The list is capped and the rest only counted, so memory stays bounded however many entries
    // are passed over. Entries that are not inet6 are neither listed nor counted.
    if (interface_passed_.size() < kMostShown) {
      interface_passed_.push_back(
          {std::string(text::Cut(entry_.Local, kShownAddress)), verdict, entry_.Scope});
    } else {
      ++interface_more_passed_;
    }
  }
}

// Routes each event by its kind. A key sets member_, and the value after it uses that member and
// clears it, so a member never carries over to a later value.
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
      // The limit is 3 * 19 + 1 = 58 bytes. A longer key is cut to 58, still more than the 57 that
      // could fold onto the longest name, so the cut cannot create a match.
      text_limit_ = kLongestKey + 1;
      return;
    case Kind::BeginString:
      return BeginText(member_);
    case Kind::Text:
      // A string may come in several pieces. The size test also keeps the subtraction below from
      // wrapping around, and whatever exceeds the limit is dropped.
      if (text_ != nullptr && text_->size() < text_limit_) {
        text_->append(event.text.substr(0, text_limit_ - text_->size()));
      }
      return;
    case Kind::EndText:
      text_ = nullptr;
      // Keys and string values both end with this event; in_key_ tells which one it was.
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
  // The same key means different things at different depths, so the enclosing container decides
  // which names count: a "scope" directly in an interface object selects nothing.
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
    if (is(kTemporary)) member_ = Member::Temporary;
    if (is(kDeprecated)) member_ = Member::Deprecated;
  }
}

// A container's role follows from where it opens; a member of the wrong type is read past.
void IPv6Selector::Open(bool array) {
  // The roles that matter nest in one way only: Interfaces, Interface, Addresses, Address.
  // Whatever opens inside an Other container is Other too, so a "local" in some nested object
  // cannot reach entry_.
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
  // Cleared only after the role is chosen, since the addr_info case above still needs it.
  member_ = Member::None;
  roles_.push_back(role);
  switch (role) {
    case Role::Interface:
      // Everything gathered for the previous interface goes, so an interface without a name or a
      // list inherits neither.
      ifname_.clear();
      interface_best_.reset();
      interface_passed_.clear();
      interface_more_passed_ = 0;
      break;
    case Role::Addresses:  // a later addr_info list replaces an earlier one
      interface_best_.reset();
      interface_passed_.clear();
      interface_more_passed_ = 0;
      break;
    case Role::Address:
      // A fresh entry keeps flags and lifetime of the previous address from showing through where
      // this one omits them.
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
  if (role == Role::Address) {
    // The object is complete only now; its members may come in any order, so judging it earlier
    // could miss one.
    Consider();
  } else if (role == Role::Interface && ifname_ == name_) {
    none_.interface_found = true;
    // Several interfaces may carry the name; their best entries compete by the same order as
    // entries within one interface.
    if (interface_best_ &&
        (!best_ || choice_.rule->before(interface_best_->ranked, best_->ranked))) {
      best_ = std::move(interface_best_);
    }
    // Merges under the same cap: entries beyond kMostShown are added to the count, along with
    // those this interface had already only counted.
    for (Passed& passed : interface_passed_) {
      if (none_.passed.size() < kMostShown) {
        none_.passed.push_back(std::move(passed));
      } else {
        ++none_.more_passed;
      }
    }
    none_.more_passed += interface_more_passed_;
  }
}

// A string value replaces the text it goes to; only as much of it is kept as can still matter.
void IPv6Selector::BeginText(Member member) {
  // With no destination, the Text events of a string the pick does not need are discarded.
  text_ = nullptr;
  if (Parent() == Role::Interface && member == Member::Ifname) {
    text_ = &ifname_;
    // One byte past the name is enough to tell a longer one apart: for "eth0" five bytes are kept,
    // so "eth0.100" becomes "eth0." and does not match.
    text_limit_ = name_.size() + 1;
  } else if (Parent() == Role::Address && member == Member::Family) {
    text_ = &entry_.Family;
    text_limit_ = kInet6.size() + 1;
  } else if (Parent() == Role::Address && member == Member::Scope) {
    text_ = &entry_.Scope;
    text_limit_ = kShownName + 1;
  } else if (Parent() == Role::Address && member == Member::Local) {
    text_ = &entry_.Local;
    text_limit_ = kMaxAddress + 1;
  }
  // Clearing here makes the last of duplicate members win, rather than joining their texts.
  if (text_ != nullptr) text_->clear();
}

// Null leaves every field as it is but makes the addr_info list absent; a value of the wrong
// type leaves its field as it is.
void IPv6Selector::Scalar(const json::Event& event) {
  // Taken and cleared at once, so that each early return below leaves no member pending.
  const Member member = member_;
  member_ = Member::None;
  using Kind = json::Event::Kind;
  if (Parent() == Role::Interface) {
    if (member == Member::AddrInfo && event.kind == Kind::Null) {
      // Drops what an earlier addr_info list of the same interface had gathered, as a new list
      // would.
      interface_best_.reset();
      interface_passed_.clear();
      interface_more_passed_ = 0;
    }
    return;
  }
  if (Parent() != Role::Address) return;
  if (event.kind == Kind::Boolean) {
    if (member == Member::Mngtmpaddr) entry_.Mngtmpaddr = event.boolean;
    if (member == Member::Tentative) entry_.Tentative = event.boolean;
    if (member == Member::Dadfailed) entry_.Dadfailed = event.boolean;
    if (member == Member::Temporary) entry_.Temporary = event.boolean;
    if (member == Member::Deprecated) entry_.Deprecated = event.boolean;
  } else if (event.kind == Kind::Number && member == Member::PreferredLifeTime &&
             event.number == json::Value::Kind::Integer) {
    entry_.PreferredLifeTime = event.integer;
  }
}

Selection SelectIPv6(std::string_view output, const std::string& name, const Choice& choice) {
  IPv6Selector selector(name, choice);
  selector.Feed(output);
  return selector.Finish();
}

const AddrInfo* PickIPv6(const InterfaceInfo& interfaces, const std::string& name,
                         const Choice& choice) {
  // Points into the caller's vector, so the result holds only while that vector lives unchanged.
  // best_ranked has meaning only once best is set.
  const AddrInfo* best = nullptr;
  Ranked best_ranked;
  for (const Interface& interface : interfaces) {
    if (interface.Ifname != name) continue;
    for (const AddrInfo& addr : interface.AddrInfo) {
      const AddressState state = StateOf(addr);
      const Verdict verdict = Judge(choice, state);
      if (!Takes(verdict)) continue;
      const Ranked ranked = RankedOf(choice, state, verdict, addr);
      if (best == nullptr || choice.rule->before(ranked, best_ranked)) {
        best = &addr;
        best_ranked = ranked;
      }
    }
  }
  return best;
}

std::string Published(const AddrInfo& entry, const Choice& choice) {
  return choice.rule->publish(choice, entry.Local, StateOf(entry).bytes);
}

IPv6Lookup GetIPV6ByInterfaceFrom(const std::string& program, const std::string& name,
                                  std::chrono::milliseconds limit, const Choice& choice,
                                  bool probe) {
  IPv6Selector selector(name, choice);
  proc::Sinks sinks;
  // Feeds the selector while the utility runs; the selector is declared first and outlives the
  // sinks that refer to it.
  sinks.out = [&selector](std::string_view piece) { selector.Feed(piece); };
  sinks.err = [](std::string_view) {};  // captured and not shown: nothing of it is kept
  const proc::Result result = proc::Run(program, {"-json", "a"}, limit, proc::kMaxOutput, sinks);
  // A failed run is dismissed before Finish, even if its partial output already held a qualifying
  // address.
  if (!result.started || result.timed_out || result.too_large || !result.exited ||
      result.exit_status != 0) {
    return {{}, result.error, {}};
  }
  Selection selection = selector.Finish();
  // Tested before the empty address, because an overlong pick has an empty address too and would
  // otherwise be reported as a mere absence instead of an error.
  if (selection.too_long) return {{}, program + std::string(kAddressTooLong), {}};
  if (selection.address.empty()) return {{}, {}, std::move(selection.why)};
  // A rule may have no check. The check sees the published address, not the entry's own text, and
  // an empty answer from it means that the address stands.
  if (probe && choice.rule->check != nullptr) {
    std::string why = choice.rule->check(choice, program, name, selection.address, limit);
    if (!why.empty()) return {{}, {}, std::move(why)};
  }
  return {std::move(selection.address), {}, {}};
}

IPv6Lookup GetIPV6ByInterface(const std::string& name, bool probe) {
  return GetIPV6ByInterfaceFrom(std::string(options::kIpProgram), name, kIpLimit, ChoiceInForce(),
                                probe);
}

}  // namespace dynamicdns::debian
