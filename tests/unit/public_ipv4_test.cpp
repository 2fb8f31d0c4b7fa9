/*
 * Holds the log wording of the IPv4 lookup to exact strings. IgnoredReplyText takes a service URL
 * and its reply, and quotes the reply so that it stays one short, printable line. LookupChange
 * compares a run's outcome with a failing flag that its caller carries from run to run, updates
 * that flag in place, and returns a line just when the state flips.
 */
#include "cmd/public_ipv4.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dynamicdns::cmd {
namespace {

TEST(PublicIPv4Test, IgnoredReplyIsQuotedAndShortened) {
  const std::string url = "https://echo.example/ip";
  const std::string head = "ignored the echo reply of " + url + ": ";
  const std::string tail = " is not one IPv4 address";
  // 63 + 2 + 200 = 265 bytes: the count in the shown text is that of the whole reply, not of the
  // part kept.
  const std::string long_text = std::string(63, 'a') + "\xC3\xA9" + std::string(200, 'b');
  // In the case that is not UTF-8, \xff is a literal of its own because a hex escape takes in
  // every hex digit after it, so the 1 that follows would become part of the escape.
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

TEST(PublicIPv4Test, TheLogHearsWhenLookupsStartFailingAndWhenTheyWorkAgain) {
  RunOutcome found;
  found.ipv4 = "198.51.100.23";
  RunOutcome lookup_failed;
  lookup_failed.ipv4 = "203.0.113.7";  // the stored address, kept
  // This flag marks the failure; the address cannot, since a failed run still carries the stored
  // one.
  lookup_failed.ipv4_lookup_failed = true;
  lookup_failed.ipv4_failure =
      "https://echo.example/ip: SSL certificate problem: certificate has expired";
  RunOutcome failed_nothing_stored = lookup_failed;
  failed_nothing_stored.ipv4.clear();
  RunOutcome disabled;  // IPv4 disabled: no address chosen, nothing failed
  // An IPv6 address says nothing about the IPv4 lookup, so the failing flag must stay as it was,
  // whether set or not.
  disabled.ipv6 = "2001:db8::1";
  RunOutcome stopped;  // settings incomplete: no lookup at all
  stopped.line = StatusLine::NoName;
  RunOutcome long_failure = lookup_failed;
  // The reason is held to 512 bytes, dots included: 25 for the URL with its colon and blank, 484 x
  // and 3 dots. The newline lies past the cut.
  long_failure.ipv4_failure = "https://echo.example/ip: " + std::string(2000, 'x') + "\nend";

  const std::string failed_line =
      "IPv4 lookup failed, stored address kept: https://echo.example/ip: SSL certificate "
      "problem: certificate has expired";
  const std::string works_line = "IPv4 lookup works again: 198.51.100.23";
  const struct {
    const char* name;
    RunOutcome outcome;
    bool failing_before;
    std::optional<std::string> line;
    bool failing_after;
  } cases[] = {
      {"works as before", found, false, std::nullopt, false},
      {"starts failing", lookup_failed, false, failed_line, true},
      {"starts failing with nothing stored", failed_nothing_stored, false, failed_line, true},
      {"keeps failing", lookup_failed, true, std::nullopt, true},
      {"works again", found, true, works_line, false},
      {"disabled while failing", disabled, true, std::nullopt, true},
      {"disabled while working", disabled, false, std::nullopt, false},
      {"no lookup while failing", stopped, true, std::nullopt, true},
      {"no lookup while working", stopped, false, std::nullopt, false},
      {"a long reason is one bounded line", long_failure, false,
       "IPv4 lookup failed, stored address kept: https://echo.example/ip: " +
           std::string(512 - 25 - 3, 'x') + "...",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since LookupChange writes to it and the cases are const.
    bool failing = c.failing_before;
    EXPECT_EQ(LookupChange(c.outcome, failing), c.line);
    EXPECT_EQ(failing, c.failing_after);
  }
}

}  // namespace
}  // namespace dynamicdns::cmd
