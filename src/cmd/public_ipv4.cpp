#include "cmd/public_ipv4.h"

#include "platform/log/log.h"
#include "platform/text/go_quote.h"
#include "platform/text/one_line.h"

namespace dynamicdns::cmd {
namespace {

constexpr std::string_view kLookupFailed = "IPv4 lookup failed, stored address kept: ";
constexpr std::string_view kLookupWorks = "IPv4 lookup works again: ";
// Why a lookup failed, for every service asked: each gives a URL and a client error of at most
// a few hundred bytes.
constexpr std::size_t kMaxLookupFailure = 512;

}  // namespace

std::string IgnoredReplyText(const ip::Rejected& rejected) {
  // Enough for any address and for a glimpse of what came instead; an echo reply can be 64 KiB.
  return "ignored the echo reply of " + rejected.url + ": " +
         text::QuoteShortened(rejected.text, kMaxShownAddress) + " is not one IPv4 address";
}

ip::Lookup PublicIPv4(const std::vector<bool>& skipped) {
  ip::Lookup lookup = ip::LookUpIPv4(skipped);
  for (const ip::Rejected& rejected : lookup.rejected) log::Line(IgnoredReplyText(rejected));
  return lookup;
}

std::optional<std::string> LookupChange(const RunOutcome& outcome, bool& failing) {
  if (outcome.ipv4_lookup_failed) {
    if (failing) return std::nullopt;
    failing = true;
    return std::string(kLookupFailed) + text::OneLine(outcome.ipv4_failure, kMaxLookupFailure);
  }
  // An address was chosen without a failed lookup: IPv4 is enabled and its lookup found it.
  if (outcome.ipv4.empty() || !failing) return std::nullopt;
  failing = false;
  return std::string(kLookupWorks) + outcome.ipv4;
}

}  // namespace dynamicdns::cmd
