#include "tools/debian/rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "options/runtime.h"
#include "platform/text/one_line.h"
#include "tools/debian/neighbour.h"

namespace dynamicdns::debian {
namespace {

// An interface identifier (::1:2, ::a1b2:c3ff:fed4:e5f6): an IPv6 address text no longer than one
// can be, whose first 64 bits are zero (the identifier is only the host part) and whose last are
// not all zero (that address is the subnet's router anycast address, no host's own).
std::optional<Identifier> ParseIdentifier(std::string_view text) {
  if (text.empty() || text.size() > INET6_ADDRSTRLEN) return std::nullopt;
  in6_addr bytes{};
  if (::inet_pton(AF_INET6, std::string(text).c_str(), &bytes) != 1) return std::nullopt;
  const std::uint8_t* b = bytes.s6_addr;
  if (std::any_of(b, b + 8, [](std::uint8_t x) { return x != 0; })) return std::nullopt;
  if (std::all_of(b + 8, b + 16, [](std::uint8_t x) { return x == 0; })) return std::nullopt;
  Identifier identifier{};
  std::copy(b + 8, b + 16, identifier.begin());
  return identifier;
}

// The identifier as the rule's text gives it: "::1:2" of "suffix:::1:2".
std::string_view IdentifierText(const Choice& choice) {
  return std::string_view(choice.text).substr(choice.rule->word.size());
}

std::string AddressText(const std::array<std::uint8_t, 16>& bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  in6_addr address{};
  std::copy(bytes.begin(), bytes.end(), address.s6_addr);
  ::inet_ntop(AF_INET6, &address, text, sizeof text);
  return text;
}

// What several rules share.

std::string PublishTaken(const Choice&, std::string local, const std::array<std::uint8_t, 16>&) {
  return local;
}

std::string NoHint(const Choice&, std::string_view, Verdicts) { return {}; }

// Only the rank counts: of equal ones, the first in the output.
bool ByRank(const Ranked& a, const Ranked& b) { return a.rank < b.rank; }

// The rank, then the longest preferred lifetime (a permanent address's is the longest there is),
// then the lowest address.
bool ByRankLifetimeAddress(const Ranked& a, const Ranked& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  if (a.preferred != b.preferred) return a.preferred > b.preferred;
  return a.bytes < b.bytes;
}

// An address marked mngtmpaddr first, then global unicast before unique-local.
int RankMarkedGlobal(const AddressState& state, Verdict) {
  return (state.mngtmpaddr ? 0 : 2) + (UniqueLocal(state.bytes) ? 1 : 0);
}

// mngtmpaddr: the address marked so, which the kernel forms from router advertisements and makes
// the temporary ones from.

// The hint after the reasons when none qualifies.
constexpr std::string_view kStableHint =
    "; DYNAMICDNS_IPV6_CHOICE=stable takes static and DHCPv6 addresses";

Verdict JudgeMngtmpaddr(const Choice&, const AddressState& state) {
  // A deprecated one still counts, after every current one.
  if (!state.mngtmpaddr) return state.temporary ? Verdict::Temporary : Verdict::NoMark;
  return state.deprecated ? Verdict::TakenDeprecated : Verdict::Taken;
}

// A global unicast address before a unique-local one, and within each a current address before a
// deprecated one.
int RankMngtmpaddr(const AddressState& state, Verdict verdict) {
  return (UniqueLocal(state.bytes) ? 2 : 0) + (verdict == Verdict::TakenDeprecated ? 1 : 0);
}

std::string HintMngtmpaddr(const Choice&, std::string_view, Verdicts named) {
  return named.Has(Verdict::NoMark) ? std::string(kStableHint) : std::string();
}

}  // namespace

const Rule kMngtmpaddrRule{
    .word = "mngtmpaddr",
    .parse = nullptr,
    .judge = JudgeMngtmpaddr,
    .rank = RankMngtmpaddr,
    .before = ByRank,
    .publish = PublishTaken,
    .check = nullptr,
    .hint = HintMngtmpaddr,
};

namespace {

// stable: any address the host can use for long (static, DHCPv6, router-advertised).

Verdict JudgeStable(const Choice&, const AddressState& state) {
  if (!state.parsed) return Verdict::NotAnAddress;
  // A temporary address changes every day or so, and a deprecated one is being withdrawn.
  if (state.temporary) return Verdict::Temporary;
  if (state.deprecated) return Verdict::Deprecated;
  return Verdict::Taken;
}

const Rule kStableRule{
    .word = "stable",
    .parse = nullptr,
    .judge = JudgeStable,
    .rank = RankMarkedGlobal,
    .before = ByRankLifetimeAddress,
    .publish = PublishTaken,
    .check = nullptr,
    .hint = NoHint,
};

// suffix:<identifier>: as stable, among the addresses whose last 64 bits are the identifier.

// The hint after the reasons when none qualifies.
constexpr std::string_view kTokenHint = "; ip token set ";
constexpr std::string_view kTokenHintDev = " dev ";
constexpr std::string_view kTokenHintEnd =
    " makes the addresses from router advertisements end in ";

Verdict JudgeSuffix(const Choice& choice, const AddressState& state) {
  const Verdict verdict = JudgeStable(choice, state);
  if (verdict != Verdict::Taken) return verdict;
  if (!std::equal(choice.identifier.begin(), choice.identifier.end(), state.bytes.begin() + 8)) {
    return Verdict::OtherIdentifier;
  }
  return Verdict::Taken;
}

std::string HintSuffix(const Choice& choice, std::string_view name, Verdicts named) {
  if (!named.Has(Verdict::OtherIdentifier)) return {};
  const std::string identifier = text::OneLine(IdentifierText(choice), kShownName);
  return std::string(kTokenHint) + identifier + std::string(kTokenHintDev) + std::string(name) +
         std::string(kTokenHintEnd) + identifier;
}

const Rule kSuffixRule{
    .word = "suffix:",
    .parse = ParseIdentifier,
    .judge = JudgeSuffix,
    .rank = RankMarkedGlobal,
    .before = ByRankLifetimeAddress,
    .publish = PublishTaken,
    .check = nullptr,
    .hint = HintSuffix,
};

// host:<identifier>: the prefix of stable's choice with the identifier as its last 64 bits, once
// the machine with that address answers on the link.

// Why the address is not handed on when the machine behind it is not on the link of the
// interface, or does not answer there.
constexpr std::string_view kNoAnswer = "IPv6 host ";
constexpr std::string_view kNoAnswerRule = " (rule ";
constexpr std::string_view kNoAnswerOn = ") does not answer on ";
constexpr std::string_view kNoAnswerState = " (neighbour ";
constexpr std::string_view kNotOnLink = ") is not on the link of ";
constexpr std::string_view kNotOnLinkRoute = " (route ";

std::string PublishHost(const Choice& choice, std::string,
                        const std::array<std::uint8_t, 16>& bytes) {
  std::array<std::uint8_t, 16> address = bytes;
  std::copy(choice.identifier.begin(), choice.identifier.end(), address.begin() + 8);
  return AddressText(address);
}

std::string CheckHost(const Choice& choice, const std::string& program, const std::string& name,
                      const std::string& address, std::chrono::milliseconds limit) {
  const Neighbour neighbour = AskNeighbour(program, name, address, limit);
  if (neighbour.on_link && neighbour.answers) return {};
  std::string why = std::string(kNoAnswer) + address + std::string(kNoAnswerRule) +
                    text::OneLine(choice.text, kShownName);
  const std::string shown_name = text::OneLine(name, kShownName);
  if (!neighbour.on_link) {
    why += std::string(kNotOnLink) + shown_name + std::string(kNotOnLinkRoute) +
           text::OneLine(neighbour.route, kShownName) + ")";
  } else {
    why += std::string(kNoAnswerOn) + shown_name + std::string(kNoAnswerState) +
           text::OneLine(neighbour.state, kShownName) + ")";
  }
  return text::OneLine(why, kMaxWhy);
}

const Rule kHostRule{
    .word = "host:",
    .parse = ParseIdentifier,
    .judge = JudgeStable,
    .rank = RankMarkedGlobal,
    .before = ByRankLifetimeAddress,
    .publish = PublishHost,
    .check = CheckHost,
    .hint = NoHint,
};

const Rule* const kRules[] = {&kMngtmpaddrRule, &kStableRule, &kSuffixRule, &kHostRule};

}  // namespace

std::span<const Rule* const> Rules() { return kRules; }

std::optional<Choice> ParseChoice(std::string_view text) {
  for (const Rule* rule : kRules) {
    if (rule->parse == nullptr) {
      if (text == rule->word) return Choice{rule, {}, std::string(text)};
      continue;
    }
    if (!text.starts_with(rule->word)) continue;
    const std::optional<Identifier> identifier = rule->parse(text.substr(rule->word.size()));
    if (!identifier) return std::nullopt;
    return Choice{rule, *identifier, std::string(text)};
  }
  return std::nullopt;
}

Choice ChoiceInForce() {
  // Checked by options::CheckIpv6Choice when the command took its run-time values.
  return ParseChoice(options::Ipv6Choice()).value_or(Choice{});
}

Verdict Judge(const Choice& choice, const AddressState& state) {
  if (!state.inet6) return Verdict::NotInet6;
  if (state.scope != "global") return Verdict::Scope;
  // A tentative address cannot be used until duplicate address detection passes, and one that
  // failed it belongs to another host.
  if (state.tentative) return Verdict::Tentative;
  if (state.dadfailed) return Verdict::Dadfailed;
  return choice.rule->judge(choice, state);
}

bool UniqueLocal(const std::array<std::uint8_t, 16>& bytes) { return (bytes[0] & 0xFE) == 0xFC; }

std::string ReasonText(Verdict verdict, std::string_view scope) {
  switch (verdict) {
    case Verdict::Taken:
    case Verdict::TakenDeprecated:
    case Verdict::NotInet6:
      break;
    case Verdict::NotAnAddress:
      return "is not an IPv6 address";
    case Verdict::Scope:
      if (scope == "link") return "is link-local";
      return "has scope " + std::string(scope.empty() ? "unknown" : scope);
    case Verdict::Tentative:
      return "is tentative";
    case Verdict::Dadfailed:
      return "failed duplicate address detection";
    case Verdict::Temporary:
      return "is temporary";
    case Verdict::Deprecated:
      return "is deprecated";
    case Verdict::NoMark:
      return "has no mngtmpaddr mark";
    case Verdict::OtherIdentifier:
      return "has another host part";
  }
  return {};
}

namespace {

std::string Reasons(const Choice& choice, std::string_view name, const NoneTaken& none) {
  const std::string shown = text::OneLine(name, kShownName);
  std::string text = "no IPv6 address of " + shown + " qualifies (rule " +
                     text::OneLine(choice.text, kShownName) + "): ";
  if (!none.well_formed) return text + "the ip utility's output is not well-formed JSON";
  // Only the mngtmpaddr rule takes an entry whose address text is not an address; one without
  // any gives nothing to register.
  if (none.taken_without_text) return text + "the entry taken has no address text";
  if (!none.interface_found) return text + "there is no interface " + shown;
  if (none.passed.empty()) return text + shown + " has no IPv6 address";
  Verdicts named;
  for (std::size_t i = 0; i < none.passed.size(); ++i) {
    const Passed& passed = none.passed[i];
    if (i > 0) text += ", ";
    text += text::OneLine(passed.local, kShownAddress) + " " +
            text::OneLine(ReasonText(passed.verdict, passed.scope), kShownName);
    named.Add(passed.verdict);
  }
  if (none.more_passed > 0) text += ", and " + std::to_string(none.more_passed) + " more";
  return text + choice.rule->hint(choice, shown, named);
}

}  // namespace

std::string WhyNone(const Choice& choice, std::string_view name, const NoneTaken& none) {
  return text::OneLine(Reasons(choice, name, none), kMaxWhy);
}

}  // namespace dynamicdns::debian

namespace dynamicdns::options {

bool CheckIpv6Choice(std::string_view text) { return debian::ParseChoice(text).has_value(); }

}  // namespace dynamicdns::options
