#include "cmd/daemon/run_summary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace dynamicdns::cmd {
namespace {

class RunSummaryTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

using Ending = dns::Result::Ending;

// A run that got as far as choosing addresses and ended with `line`, or registered with `reply`.
RunOutcome Chose(std::string ipv4, std::string ipv6, StatusLine line,
                 std::optional<Ending> reply = std::nullopt) {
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
  rejected.http_status = 500;
  RunOutcome unreachable = Chose("198.51.100.23", "", StatusLine::None, Ending::Failed);
  unreachable.failure = "Couldn't connect\r\nto server";
  unreachable.ipv6_lookup_failed = true;
  RunOutcome nothing = Chose("", "", StatusLine::None, Ending::Accepted);
  nothing.saved = true;
  RunOutcome fatal;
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

TEST_F(RunSummaryTest, AFailureTextStaysShort) {
  RunOutcome outcome = Chose("", "", StatusLine::None, Ending::Failed);
  outcome.failure = std::string(1000, 'x');
  const std::string text = RunSummary(outcome, 0);
  EXPECT_LT(text.size(), 300u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(RunSummaryTest, ALongTextIsCutBeforeACharacterNeverInsideOne) {
  const std::string head = std::string(199, 'x');
  const struct {
    const char* name;
    std::string failure;
    std::string shown;
  } cases[] = {
      {"two-byte character across the cut", head + "\xC3\xA9" + "tail", head},
      {"four-byte character across the cut", std::string(198, 'x') + "\xF0\x9F\x98\x80tail",
       std::string(198, 'x')},
      {"character ending at the cut", std::string(198, 'x') + "\xC3\xA9" + "tail",
       std::string(198, 'x') + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome outcome = Chose("", "", StatusLine::None, Ending::Failed);
    outcome.failure = c.failure;
    EXPECT_EQ(RunSummary(outcome, 1700000000),
              "Last run 2023/11/14 22:13:20: registration failed: " + c.shown +
                  " (no address), will retry");
  }
}

}  // namespace
}  // namespace dynamicdns::cmd
