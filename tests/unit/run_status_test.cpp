/*
 * Checks the one-line status that StatusText builds from a run's outcome and its time. The kind
 * picks the main clause, the addresses fill it in, and the lookup and saved flags add clauses
 * after it. The time is printed in local time, so the fixture sets the zone for each test.
 */
#include "cmd/run_status.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace dynamicdns::cmd {
namespace {

class RunStatusTest : public testing::Test {
 protected:
  void SetUp() override {
    // The expected texts hold UTC times, so the machine's own zone must not show through. tzset
    // makes the C library read the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    // TZ is removed, not put back to an earlier value, so later tests in this process run without
    // it.
    unsetenv("TZ");
    tzset();
  }
};

// Flags and texts not passed here keep their defaults, and each case then sets only what it is
// about.
RunOutcome Outcome(RunOutcome::Kind kind, Addresses addresses) {
  RunOutcome outcome;
  outcome.kind = kind;
  outcome.addresses = std::move(addresses);
  return outcome;
}

TEST_F(RunStatusTest, SaysWhenTheRunWasAndWhatItCameTo) {
  using Kind = RunOutcome::Kind;
  const Addresses both{"198.51.100.23", "2001:db8:1::1"};
  RunOutcome incomplete = Outcome(Kind::Incomplete, {});
  incomplete.status_line = kNoDomainLine;
  RunOutcome no_address = Outcome(Kind::Incomplete, {});
  no_address.status_line = kNoAddressLine;
  RunOutcome unchanged = Outcome(Kind::Unchanged, both);
  RunOutcome kept = Outcome(Kind::Unchanged, {"203.0.113.7", ""});
  kept.ipv4_lookup_failed = true;
  RunOutcome registered = Outcome(Kind::Registered, both);
  // Without this flag a registration reads as not saved and due to be repeated, as the unsaved
  // case shows.
  registered.saved = true;
  RunOutcome unsaved = Outcome(Kind::Registered, {"", "2001:db8:1::1"});
  RunOutcome rejected = Outcome(Kind::NotRegistered, both);
  rejected.failure = "registration rejected: HTTP 500";
  RunOutcome unreachable = Outcome(Kind::NotRegistered, {"198.51.100.23", ""});
  // The carriage return and the newline each become one blank, hence the two blanks in the
  // expected text.
  unreachable.failure = "registration failed: Couldn't connect\r\nto server";
  unreachable.ipv6_lookup_failed = true;
  RunOutcome nothing = Outcome(Kind::Registered, {});
  nothing.saved = true;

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 1700000000 seconds after the epoch is 2023/11/14 22:13:20 in UTC.
    EXPECT_EQ(StatusText(c.outcome, 1700000000), "Last run 2023/11/14 22:13:20: " + c.text);
  }
}

TEST_F(RunStatusTest, AFailureTextStaysShort) {
  RunOutcome outcome;
  outcome.kind = RunOutcome::Kind::NotRegistered;
  outcome.failure = "registration failed: " + std::string(1000, 'x');
  const std::string text = StatusText(outcome, 0);
  // The failure alone has over 1000 bytes, so staying under 300 proves that it is cut.
  EXPECT_LT(text.size(), 300u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace dynamicdns::cmd
