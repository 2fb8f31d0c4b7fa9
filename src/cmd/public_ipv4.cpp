#include "cmd/public_ipv4.h"

#include "platform/log/log.h"
#include "platform/text/quote.h"

namespace dynamicdns::cmd {
namespace {

// Enough for any address and for a glimpse of what came instead; an echo reply can be 64 KiB.
constexpr std::size_t kShownBytes = 64;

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

}  // namespace dynamicdns::cmd
