// Which address of the interface is the IPv6 one: the rule the user chose (DYNAMICDNS_IPV6_CHOICE)
// and what it makes of one address. The lookup over `ip -json a` and the daemon's address events
// both judge an address here, so an event starts a run exactly when the rule could take, or
// could have taken, the address it tells of.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dynamicdns::debian {

enum class Rule : unsigned char {
  Mngtmpaddr,  // the address marked mngtmpaddr (formed from router advertisements)
  Stable,      // any address the host can use for long: static, DHCPv6, router-advertised
  Suffix,      // as Stable, among those whose last 64 bits are the identifier
  Host,        // the prefix of Stable's choice with the identifier as its last 64 bits
};

// The last 64 bits of an IPv6 address, in network order.
using Identifier = std::array<std::uint8_t, 8>;

struct Choice {
  Rule rule = Rule::Mngtmpaddr;
  Identifier identifier{};          // Suffix and Host
  std::string text = "mngtmpaddr";  // as given: "suffix:::1:2"

  bool operator==(const Choice&) const = default;
};

// The rule a text names: mngtmpaddr, stable, suffix:<identifier> or host:<identifier>, where the
// identifier is an IPv6 address text whose first 64 bits are zero and whose last are not all
// zero (::1:2, ::a1b2:c3ff:fed4:e5f6). Nothing for any other text.
std::optional<Choice> ParseChoice(std::string_view text);

// The rule in force (DYNAMICDNS_IPV6_CHOICE, checked when the command started).
Choice ChoiceInForce();

// What the rules look at of one address, whether `ip -json a` or a kernel message told it.
struct AddressState {
  bool inet6 = false;
  std::string_view scope;  // "global", "link", "host", ... (as `ip` names it)
  std::array<std::uint8_t, 16> bytes{};
  bool parsed = false;  // bytes hold the address (its text was an IPv6 address)
  bool mngtmpaddr = false;
  bool temporary = false;
  bool tentative = false;
  bool dadfailed = false;
  bool deprecated = false;  // marked so, or its preferred lifetime has ended
};

// Why a rule does not take an address; Taken when it does.
enum class Verdict : unsigned char {
  Taken,
  TakenDeprecated,  // taken, after every current one (Mngtmpaddr only)
  NotAnAddress,     // its text is no IPv6 address (the rules other than Mngtmpaddr)
  NotInet6,         // an IPv4 address: not named in what the log says
  Scope,            // not of global scope
  Tentative,
  Dadfailed,
  Temporary,
  Deprecated,
  NoMark,           // not marked mngtmpaddr
  OtherIdentifier,  // Suffix: another host part
};

Verdict Judge(const Choice& choice, const AddressState& state);

// The address that a rule with an identifier publishes for a chosen address: its first 64 bits
// and the identifier.
std::array<std::uint8_t, 16> WithIdentifier(const std::array<std::uint8_t, 16>& address,
                                            const Identifier& identifier);

// A unique-local address (fc00::/7) has global scope too, but cannot be reached from outside
// the site.
bool UniqueLocal(const std::array<std::uint8_t, 16>& bytes);

// The reason as the log says it after the address: "is link-local", "has no mngtmpaddr mark".
std::string ReasonText(Verdict verdict, std::string_view scope);

}  // namespace dynamicdns::debian
