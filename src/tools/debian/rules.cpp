#include "tools/debian/rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "options/runtime.h"

namespace dynamicdns::debian {
namespace {

constexpr std::string_view kSuffix = "suffix:";
constexpr std::string_view kHost = "host:";

// An interface identifier: an IPv6 address text no longer than one can be, whose first 64 bits
// are zero (the identifier is only the host part) and whose last are not all zero (that address
// is the subnet's router anycast address, no host's own).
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

}  // namespace

std::optional<Choice> ParseChoice(std::string_view text) {
  Choice choice;
  choice.text = std::string(text);
  if (text == "mngtmpaddr") return choice;
  if (text == "stable") {
    choice.rule = Rule::Stable;
    return choice;
  }
  std::optional<Identifier> identifier;
  if (text.starts_with(kSuffix)) {
    choice.rule = Rule::Suffix;
    identifier = ParseIdentifier(text.substr(kSuffix.size()));
  } else if (text.starts_with(kHost)) {
    choice.rule = Rule::Host;
    identifier = ParseIdentifier(text.substr(kHost.size()));
  }
  if (!identifier) return std::nullopt;
  choice.identifier = *identifier;
  return choice;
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
  if (choice.rule == Rule::Mngtmpaddr) {
    // The kernel marks only the address that temporary ones are made from; a deprecated one
    // still counts, after every current one.
    if (!state.mngtmpaddr) return state.temporary ? Verdict::Temporary : Verdict::NoMark;
    return state.deprecated ? Verdict::TakenDeprecated : Verdict::Taken;
  }
  if (!state.parsed) return Verdict::NotAnAddress;
  // A temporary address changes every day or so, and a deprecated one is being withdrawn.
  if (state.temporary) return Verdict::Temporary;
  if (state.deprecated) return Verdict::Deprecated;
  if (choice.rule == Rule::Suffix &&
      !std::equal(choice.identifier.begin(), choice.identifier.end(), state.bytes.begin() + 8)) {
    return Verdict::OtherIdentifier;
  }
  return Verdict::Taken;
}

std::array<std::uint8_t, 16> WithIdentifier(const std::array<std::uint8_t, 16>& address,
                                            const Identifier& identifier) {
  std::array<std::uint8_t, 16> bytes = address;
  std::copy(identifier.begin(), identifier.end(), bytes.begin() + 8);
  return bytes;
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

}  // namespace dynamicdns::debian

namespace dynamicdns::options {

bool CheckIpv6Choice(std::string_view text) { return debian::ParseChoice(text).has_value(); }

}  // namespace dynamicdns::options
