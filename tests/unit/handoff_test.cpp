#include "cmd/handoff.h"

#include <gtest/gtest.h>

#include <string>

namespace dynamicdns::cmd {
namespace {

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
  outcome.ipv4_lookup_failed = true;
  outcome.ipv6_lookup_failed = true;
  outcome.ipv4_failure = "https://127.0.0.1:1/ip: 3:x; https://127.0.0.1:2/ip: \n";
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
  EXPECT_EQ(a.ipv4_lookup_failed, b.ipv4_lookup_failed);
  EXPECT_EQ(a.ipv6_lookup_failed, b.ipv6_lookup_failed);
  EXPECT_EQ(a.ipv4_failure, b.ipv4_failure);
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
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"trailing bytes", whole + "0:"},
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
