#include "cmd/public_ipv4.h"

#include "platform/log/log.h"
#include "platform/text/one_line.h"
#include "platform/text/quote.h"

namespace dynamicdns::cmd {
namespace {

// Enough for any address and for a glimpse of what came instead; an echo reply can be 64 KiB.
constexpr std::size_t kShownBytes = 64;

constexpr std::string_view kLookupFailed = "IPv4 lookup failed, stored address kept: ";
constexpr std::string_view kLookupWorks = "IPv4 lookup works again: ";
// Why a lookup failed, for every service asked: each gives a URL and a client error of at most
// a few hundred bytes.
constexpr std::size_t kMaxLookupFailure = 512;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most kShownBytes of text, cut before a character rather than inside one.
std::string_view Shortened(std::string_view text) {
  if (text.size() <= kShownBytes) return text;
  std::size_t end = kShownBytes;
  while (end > 0 && IsContinuationByte(text[end])) --end;
  return text.substr(0, end);
}

}  // namespace

std::string IgnoredReplyText(const ip::Rejected& rejected) {
  const std::string_view shown = Shortened(rejected.text);
  std::string line = "ignored the echo reply of " + rejected.url + ": ";
  line += text::QuoteString(shown);
  if (shown.size() < rejected.text.size()) {
    line += "... (" + std::to_string(rejected.text.size()) + " bytes)";
  }
  line += " is not one IPv4 address";
  return line;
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
