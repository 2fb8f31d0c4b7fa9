#include "cmd/ipv6_lookup.h"

#include <string_view>

#include "platform/text/one_line.h"
#include "tools/debian/rules.h"

namespace dynamicdns::cmd {
namespace {

constexpr std::string_view kFoundAgain = "IPv6 address found again: ";

}  // namespace

std::optional<std::string> IPv6LookupChange(const RunOutcome& outcome, std::string& failing) {
  if (outcome.ipv6_lookup_failed) {
    std::string why = text::OneLine(outcome.ipv6_failure, debian::kMaxWhy);
    if (why.empty()) return std::nullopt;
    if (why == failing) return std::nullopt;
    failing = why;
    return why;
  }
  // An address was chosen without a failed lookup: IPv6 is enabled and its lookup found it.
  if (outcome.ipv6.empty() || failing.empty()) return std::nullopt;
  failing.clear();
  return std::string(kFoundAgain) + text::OneLine(outcome.ipv6, kMaxShownAddress);
}

}  // namespace dynamicdns::cmd
