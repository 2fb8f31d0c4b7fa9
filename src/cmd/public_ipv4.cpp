#include "cmd/public_ipv4.h"

#include "platform/log/log.h"
#include "platform/text/go_quote.h"
#include "platform/text/utf8.h"

namespace dynamicdns::cmd {
namespace {

// Enough for any address and for a glimpse of what came instead; an echo reply can be 64 KiB.
constexpr std::size_t kShownBytes = 64;

}  // namespace

std::string IgnoredReplyText(const ip::Rejected& rejected) {
  const std::string_view shown = text::Cut(rejected.text, kShownBytes);
  std::string line = "ignored the echo reply of " + rejected.url + ": ";
  line += text::QuoteString(shown);
  if (shown.size() < rejected.text.size()) {
    line += "... (" + std::to_string(rejected.text.size()) + " bytes)";
  }
  line += " is not one IPv4 address";
  return line;
}

std::string PublicIPv4() {
  const ip::Lookup lookup = ip::LookUpIPv4();
  for (const ip::Rejected& rejected : lookup.rejected) log::Line(IgnoredReplyText(rejected));
  return lookup.address;
}

}  // namespace dynamicdns::cmd
