/*
 * Checks RunSummary, which turns a run's outcome and its time into the one line shown as the
 * service's status. An outcome ends in one of several ways: a status line, a reply to a
 * registration, a fatal error or a lost run. Clauses on failed lookups, unsaved settings and the
 * network follow the main one. Much of the text comes from outside the program, so the tests also
 * hold it to one line, to valid UTF-8 and to a bounded length.
 */
#include "cmd/daemon/run_summary.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/notify/notify.h"
#include "test_support.h"
#include "tools/debian/rules.h"

namespace dynamicdns::cmd {
namespace {

// The expected texts give 1700000000 as 22:13:20, its time in UTC, so these tests depend on the
// zone being UTC.
class RunSummaryTest : public testing_support::UtcTest {};

using Ending = dns::Result::Ending;

// A run that got as far as choosing addresses and ended with `line`, or registered with `reply`.
RunOutcome Chose(std::string ipv4, std::string ipv6, StatusLine line,
                 std::optional<Ending> reply = std::nullopt) {
  // Both sent and reply come from the one optional argument, so a case cannot hold a reply without
  // having sent a request. With no argument, reply keeps its default and sent is false.
  RunOutcome outcome;
  outcome.ipv4 = std::move(ipv4);
  outcome.ipv6 = std::move(ipv6);
  outcome.line = line;
  outcome.sent = reply.has_value();
  if (reply) outcome.reply = *reply;
  return outcome;
}

TEST_F(RunSummaryTest, SaysWhenTheRunWasAndWhatItCameTo) {
  RunOutcome incomplete;
  incomplete.line = StatusLine::NoDomain;
  RunOutcome no_address;
  no_address.line = StatusLine::NoAddress;
  const RunOutcome unchanged = Chose("198.51.100.23", "2001:db8:1::1", StatusLine::Unchanged);
  RunOutcome kept = Chose("203.0.113.7", "", StatusLine::Unchanged);
  kept.ipv4_lookup_failed = true;
  RunOutcome registered =
      Chose("198.51.100.23", "2001:db8:1::1", StatusLine::None, Ending::Accepted);
  registered.saved = true;
  const RunOutcome unsaved = Chose("", "2001:db8:1::1", StatusLine::None, Ending::Accepted);
  RunOutcome rejected = Chose("198.51.100.23", "2001:db8:1::1", StatusLine::None, Ending::Rejected);
  // A rejection is told by its HTTP status, a failed request by its failure text, so each case
  // fills in just the field its ending uses.
  rejected.http_status = 500;
  RunOutcome unreachable = Chose("198.51.100.23", "", StatusLine::None, Ending::Failed);
  unreachable.failure = "Couldn't connect\r\nto server";
  // With no reason in ipv6_failure, the clause says that the lookup found nothing; a reason given
  // there is printed instead, as a later test checks.
  unreachable.ipv6_lookup_failed = true;
  RunOutcome nothing = Chose("", "", StatusLine::None, Ending::Accepted);
  nothing.saved = true;
  RunOutcome fatal;
  // A fatal text gets "stopped: " before it and no promise to retry, while a lost run's text is
  // shown without a prefix and is followed by "will retry".
  fatal.fatal = "/usr/sbin/ip: exit status 1";
  RunOutcome lost;
  lost.lost = "update run ended without a result: signal: killed";

  const struct {
    const char* name;
    RunOutcome outcome;
    std::string text;
  } cases[] = {
      {"incomplete", incomplete, "settings incomplete: no domain set"},
      {"no stored address", no_address, "settings incomplete: no IPv4 or IPv6 address stored"},
      {"unchanged", unchanged, "no change (IPv4 198.51.100.23, IPv6 2001:db8:1::1)"},
      {"lookup failed", kept,
       "no change (IPv4 203.0.113.7); IPv4 lookup failed, stored address kept"},
      {"registered", registered, "registered IPv4 198.51.100.23, IPv6 2001:db8:1::1"},
      {"not saved", unsaved,
       "registered IPv6 2001:db8:1::1; settings not saved, will register again"},
      {"rejected", rejected,
       "registration rejected: HTTP 500 (IPv4 198.51.100.23, IPv6 2001:db8:1::1), will retry"},
      {"unreachable", unreachable,
       "registration failed: Couldn't connect  to server (IPv4 198.51.100.23), will retry; "
       "IPv6 lookup found nothing, stored address kept"},
      {"no addresses", nothing, "registered no address"},
      {"fatal", fatal, "stopped: /usr/sbin/ip: exit status 1"},
      {"lost", lost, "update run ended without a result: signal: killed, will retry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunSummary(c.outcome, 1700000000), "Last run 2023/11/14 22:13:20: " + c.text);
  }
}

TEST_F(RunSummaryTest, TheLongestIPv6ReasonIsShownWholeWithWhatFollowsIt) {
  // A written-out IPv6 address of 39 characters leaves less room for the reason. The saved flag
  // stays false so that one more clause must fit after it.
  RunOutcome outcome = Chose("198.51.100.23", "2001:db8:1234:5678:9abc:def0:1234:5678",
                             StatusLine::None, Ending::Accepted);
  outcome.ipv4_lookup_failed = true;
  outcome.ipv6_lookup_failed = true;
  // kMaxWhy bytes is the length that has to fit uncut. Raising it, or adding words to the line,
  // can push the line past kMaxStatus and fail the last check.
  outcome.ipv6_failure = std::string(debian::kMaxWhy, 'x');
  const std::string text = RunSummary(outcome, 1700000000);
  // The colon before and the semicolon after show that the reason is cut at neither end.
  EXPECT_NE(text.find(": " + outcome.ipv6_failure + ";"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("; settings not saved, will register again")) << text;
  EXPECT_LE(text.size(), notify::kMaxStatus);
}

TEST_F(RunSummaryTest, AFailureTextStaysShort) {
  RunOutcome outcome = Chose("", "", StatusLine::None, Ending::Failed);
  outcome.failure = std::string(1000, 'x');
  const std::string text = RunSummary(outcome, 0);
  EXPECT_LT(text.size(), 300u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(RunSummaryTest, TextFromTheSettingsOrTheNetworkStaysOneBoundedLine) {
  // Whoever writes the settings file chooses the stored addresses; a reply or a proxy shapes the
  // failure texts. None of it may end the line and so start a field of the datagram.
  const std::string forged = "2001:db8::5\nMAINPID=1\nWATCHDOG=trigger";
  // Each newline in the forged address becomes a blank, so MAINPID=1 and WATCHDOG=trigger stay
  // words within the status.
  RunOutcome stored = Chose("203.0.113.7", forged, StatusLine::Unchanged);
  stored.ipv6_lookup_failed = true;
  RunOutcome registered = Chose("203.0.113.7\r\nREADY=1", "", StatusLine::None, Ending::Accepted);
  registered.saved = true;
  RunOutcome failed = Chose("", "2001:db8::1", StatusLine::None, Ending::Failed);
  // The length is given because the text holds a NUL, at which a plain literal would end: 3 + 1 +
  // 5 + 2 + 3 + 1 = 15 bytes. A blank stands for a whole character, so the last two controls, 2
  // and 3 bytes long, leave two blanks and not five.
  failed.failure = std::string("bad\0reply\xc2\x85\xe2\x80\xa8\xff", 15);
  RunOutcome fatal;
  fatal.fatal = "ip: exit status 1\nSTOPPING=1";
  RunOutcome lost;
  // The vertical tab and the DEL byte become blanks too, which is why a blank stands before the
  // comma in the expected text.
  lost.lost = "ended\vbadly\x7f";
  // An address is held to 64 bytes: 61 digits and 3 dots.
  const RunOutcome long_address = Chose(std::string(5000, '1'), "", StatusLine::Unchanged);

  const struct {
    const char* name;
    RunOutcome outcome;
    std::string text;
  } cases[] = {
      {"stored address", stored,
       "no change (IPv4 203.0.113.7, IPv6 2001:db8::5 MAINPID=1 WATCHDOG=trigger); IPv6 lookup "
       "found nothing, stored address kept"},
      {"registered address", registered, "registered IPv4 203.0.113.7  READY=1"},
      // NUL, a C1 control and a line separator become blanks; a byte that is not UTF-8 becomes
      // U+FFFD, which the service manager needs to take the status at all.
      {"failure", failed,
       "registration failed: bad reply  \xef\xbf\xbd (IPv6 2001:db8::1), will retry"},
      {"fatal", fatal, "stopped: ip: exit status 1 STOPPING=1"},
      {"lost", lost, "ended badly , will retry"},
      {"long address", long_address, "no change (IPv4 " + std::string(61, '1') + "...)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunSummary(c.outcome, 1700000000), "Last run 2023/11/14 22:13:20: " + c.text);
  }
}

TEST_F(RunSummaryTest, ALongTextIsCutBeforeACharacterNeverInsideOne) {
  // The failure text is cut to 200 bytes with "..." at its end, so the cut falls at or before
  // byte 197, and before a character that would cross it.
  const struct {
    const char* name;
    std::string failure;
    // With 194 x, a four-byte character would end at byte 198, past 197, so the cut moves back to
    // 194. With 195 x, a two-byte character ends at 197 exactly and is kept.
    std::string shown;
  } cases[] = {
      {"two-byte character across the cut", std::string(196, 'x') + "\xC3\xA9" + "tail",
       std::string(196, 'x') + "..."},
      {"four-byte character across the cut", std::string(194, 'x') + "\xF0\x9F\x98\x80" + "tail",
       std::string(194, 'x') + "..."},
      {"character ending at the cut", std::string(195, 'x') + "\xC3\xA9" + "tail",
       std::string(195, 'x') + "\xC3\xA9..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome outcome = Chose("", "", StatusLine::None, Ending::Failed);
    // The added bytes take each text well past 200, so a cut is needed in every case.
    outcome.failure = c.failure + std::string(100, 'y');
    EXPECT_EQ(RunSummary(outcome, 1700000000),
              "Last run 2023/11/14 22:13:20: registration failed: " + c.shown +
                  " (no address), will retry");
  }
}

TEST_F(RunSummaryTest, TheNetworkIsNamedWhenTheGatewayWasAsked) {
  RunOutcome outcome = Chose("198.51.100.23", "", StatusLine::Unchanged);
  outcome.network = ip::Network::CarrierGradeNat;
  EXPECT_EQ(RunSummary(outcome, 1700000000),
            "Last run 2023/11/14 22:13:20: no change (IPv4 198.51.100.23); network: carrier-grade "
            "NAT");
  // Unknown is an answer as well and is named; the outcomes above, which leave network at its
  // default, show no such clause.
  outcome.network = ip::Network::Unknown;
  EXPECT_TRUE(RunSummary(outcome, 1700000000).ends_with("; network: unknown"));
}

}  // namespace
}  // namespace dynamicdns::cmd
