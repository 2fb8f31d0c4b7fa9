#include "cmd/handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;

RunOutcome Full() {
  RunOutcome outcome;
  outcome.line = StatusLine::Unchanged;
  outcome.sent = true;
  outcome.ipv4 = "198.51.100.23";
  outcome.ipv6 = std::string("2001:db8::1\0:x", 14);  // any bytes, a colon and a NUL included
  outcome.reply = Reply::Rejected;
  outcome.http_status = -2147483649L;
  outcome.failure = "12:not a length";
  outcome.saved = true;
  outcome.fatal = "exit status 1";
  outcome.lost = "signal: killed";
  outcome.registration_busy_until = Clock::time_point(std::chrono::nanoseconds(123456789012345));
  outcome.echo_busy_until = {std::nullopt, Clock::time_point(std::chrono::nanoseconds(-5)),
                             Clock::time_point::max()};
  return outcome;
}

void ExpectSame(const RunOutcome& a, const RunOutcome& b) {
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.sent, b.sent);
  EXPECT_EQ(a.ipv4, b.ipv4);
  EXPECT_EQ(a.ipv6, b.ipv6);
  EXPECT_EQ(a.reply, b.reply);
  EXPECT_EQ(a.http_status, b.http_status);
  EXPECT_EQ(a.failure, b.failure);
  EXPECT_EQ(a.saved, b.saved);
  EXPECT_EQ(a.fatal, b.fatal);
  EXPECT_EQ(a.lost, b.lost);
  EXPECT_EQ(a.registration_busy_until, b.registration_busy_until);
  EXPECT_EQ(a.echo_busy_until, b.echo_busy_until);
}

TEST(HandoffTest, EveryFieldComesBackAsItWas) {
  for (const RunOutcome& outcome : {RunOutcome{}, Full()}) {
    const auto decoded = DecodeOutcome(EncodeOutcome(outcome));
    ASSERT_TRUE(decoded.has_value());
    ExpectSame(*decoded, outcome);
  }
}

TEST(HandoffTest, AnythingButAWholeOutcomeIsRefused) {
  const std::string whole = EncodeOutcome(Full());
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(DecodeOutcome(whole.substr(0, size)).has_value());
  }
  const std::string empty = EncodeOutcome(RunOutcome{});
  ASSERT_TRUE(empty.ends_with("1:0"));  // no echo service asked about
  const std::string counted = empty.substr(0, empty.size() - 3);
  std::string none_thousand_times;
  for (int i = 0; i < 1000; ++i) none_thousand_times += "0:";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"trailing bytes", whole + "0:"},
      {"more echo services than follow", counted + "1:2" + "0:"},
      {"a negative count of echo services", counted + "2:-1"},
      {"an implausible count of echo services", counted + "4:1000" + none_thousand_times},
      {"a moment that is not a number", counted + "1:1" + "3:1.5"},
      {"status line out of range", "1:6" + whole.substr(3)},
      {"negative line", "2:-1" + whole.substr(3)},
      {"flag other than 0 or 1", "1:51:2" + whole.substr(6)},
      {"length past the end", "99:5"},
      {"length not a number", "x:5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeOutcome(c.bytes).has_value());
  }
}

}  // namespace
}  // namespace dynamicdns::cmd
