#include "cmd/public_ipv4.h"

#include <gtest/gtest.h>

#include <string>

namespace dynamicdns::cmd {
namespace {

TEST(PublicIPv4Test, IgnoredReplyIsQuotedAndShortened) {
  const std::string url = "https://echo.example/ip";
  const std::string head = "ignored the echo reply of " + url + ": ";
  const std::string tail = " is not one IPv4 address";
  const std::string long_text = std::string(63, 'a') + "\xC3\xA9" + std::string(200, 'b');
  const struct {
    std::string what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"a proxy's list", "203.0.113.7, 198.51.100.1", R"("203.0.113.7, 198.51.100.1")"},
      {"empty", "", R"("")"},
      {"control bytes and quotes", "1.2.3.4\n\"\x1b[2J", R"("1.2.3.4\n\"\x1b[2J")"},
      {"not UTF-8",
       "\xff"
       "1.2.3.4",
       R"("\xff1.2.3.4")"},
      {"64 bytes exactly", std::string(64, 'x'), '"' + std::string(64, 'x') + '"'},
      {"65 bytes", std::string(65, 'x'), '"' + std::string(64, 'x') + "\"... (65 bytes)"},
      // The cut falls inside the two bytes of é, so it moves before them.
      {"cut before a character", long_text, '"' + std::string(63, 'a') + "\"... (265 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IgnoredReplyText({url, c.text}), head + c.shown + tail);
  }
}

}  // namespace
}  // namespace dynamicdns::cmd
