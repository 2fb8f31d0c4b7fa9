// The IPv6 rules: which address of the interface is the IPv6 one (DYNAMICDNS_IPV6_CHOICE). Each
// rule is one row: its word, how its identifier parses, which addresses it takes, how it orders
// them, what it publishes and checks before handing it on, and what it suggests when none
// qualifies. The lookup over `ip -json a`, the pick from decoded records and the daemon's address
// events all go through the rows, so an event starts a run exactly when the rule could take, or
// could have taken, the address it tells of.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dynamicdns::debian {

// The last 64 bits of an IPv6 address, in network order.
using Identifier = std::array<std::uint8_t, 8>;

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
  TakenDeprecated,  // taken, after every current one (mngtmpaddr only)
  NotAnAddress,     // its text is no IPv6 address (the rules other than mngtmpaddr)
  NotInet6,         // an IPv4 address: not named in what the log says
  Scope,            // not of global scope
  Tentative,
  Dadfailed,
  Temporary,
  Deprecated,
  NoMark,           // not marked mngtmpaddr
  OtherIdentifier,  // suffix: another host part
};

// Which verdicts the addresses named in a text had.
struct Verdicts {
  std::uint32_t bits = 0;
  void Add(Verdict verdict) { bits |= 1u << static_cast<unsigned>(verdict); }
  bool Has(Verdict verdict) const { return (bits & (1u << static_cast<unsigned>(verdict))) != 0; }
};

// What the order among the addresses a rule takes looks at.
struct Ranked {
  int rank = 0;                // the rule's rank: lower is better
  std::int64_t preferred = 0;  // the preferred lifetime, in seconds
  std::array<std::uint8_t, 16> bytes{};
};

struct Choice;

// One rule.
struct Rule {
  // The word that names it, followed by an interface identifier when the rule takes one
  // ("suffix:" of "suffix:::1:2").
  std::string_view word;
  // The identifier from what follows the word; nullptr: the rule takes none.
  std::optional<Identifier> (*parse)(std::string_view text);
  // Of an address that every rule could use (inet6, global, neither tentative nor dadfailed):
  // Taken, TakenDeprecated, or why the rule does not take it.
  Verdict (*judge)(const Choice& choice, const AddressState& state);
  // Of an address the rule takes: lower is better.
  int (*rank)(const AddressState& state, Verdict verdict);
  // Whether a comes before b; when neither does, the one earlier in the output is kept.
  bool (*before)(const Ranked& a, const Ranked& b);
  // The address handed on for the one taken, given as its text and (when it is an address) its
  // bytes.
  std::string (*publish)(const Choice& choice, std::string local,
                         const std::array<std::uint8_t, 16>& bytes);
  // Before that address is handed on, with the ip utility `program` on interface `name`, each of
  // its runs lasting up to `limit`: why it is not (at most kMaxWhy bytes), or the empty text.
  // nullptr: nothing to check.
  std::string (*check)(const Choice& choice, const std::string& program, const std::string& name,
                       const std::string& address, std::chrono::milliseconds limit);
  // What may help, after the reasons when none qualifies: the empty text when nothing does.
  // `name` is the interface's name as the text shows it.
  std::string (*hint)(const Choice& choice, std::string_view name, Verdicts named);
};

// The rule when none is chosen.
extern const Rule kMngtmpaddrRule;

// The rule the user chose.
struct Choice {
  const Rule* rule = &kMngtmpaddrRule;  // never nullptr
  Identifier identifier{};              // of a rule that takes one
  std::string text = "mngtmpaddr";      // as given: "suffix:::1:2"

  bool operator==(const Choice&) const = default;
};

// Every rule, in the order their words are tried.
std::span<const Rule* const> Rules();

// The rule a text names: a rule's word, followed by an identifier that the rule parses when it
// takes one (suffix:::1:2). Nothing for any other text.
std::optional<Choice> ParseChoice(std::string_view text);

// The rule in force (DYNAMICDNS_IPV6_CHOICE, checked when the command started).
Choice ChoiceInForce();

// Whether the chosen rule takes the address: what no rule takes, then the rule's own judge.
Verdict Judge(const Choice& choice, const AddressState& state);

// Whether a verdict takes the address.
inline bool Takes(Verdict verdict) {
  return verdict == Verdict::Taken || verdict == Verdict::TakenDeprecated;
}

// A unique-local address (fc00::/7) has global scope too, but cannot be reached from outside
// the site.
bool UniqueLocal(const std::array<std::uint8_t, 16>& bytes);

// The reason as the log says it after the address: "is link-local", "has no mngtmpaddr mark".
std::string ReasonText(Verdict verdict, std::string_view scope);

// The texts that say why no address is handed on are at most this many bytes, so that the log
// line and the daemon's status (within the service manager's bound) show them whole.
inline constexpr std::size_t kMaxWhy = 600;
// Of what the output and the settings bring, the text that says why no address qualifies shows at
// most kMostShown addresses (and counts the rest), kShownAddress bytes of each, and kShownName
// bytes of the interface's name, the rule's text and each reason.
inline constexpr std::size_t kMostShown = 8;
inline constexpr std::size_t kShownAddress = 64;
inline constexpr std::size_t kShownName = 64;

// An address passed over, as the text that says why none qualifies names it.
struct Passed {
  std::string local;  // at most kShownAddress bytes
  Verdict verdict = Verdict::Taken;
  std::string scope;
};

// What the output showed of the interface when no address is handed on.
struct NoneTaken {
  bool well_formed = true;          // false: the output is not well-formed JSON
  bool interface_found = false;     // an interface of the name was there
  bool taken_without_text = false;  // the address taken has no address text
  std::vector<Passed> passed;       // at most kMostShown
  std::size_t more_passed = 0;      // beyond those
};

// Why no address of interface `name` qualifies under the rule: "no IPv6 address of eth0
// qualifies (rule mngtmpaddr): fe80::1 is link-local", at most kMaxWhy bytes.
std::string WhyNone(const Choice& choice, std::string_view name, const NoneTaken& none);

}  // namespace dynamicdns::debian
