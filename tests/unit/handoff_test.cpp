/*
 * Checks the byte form in which a RunOutcome is handed over: what EncodeOutcome writes,
 * DecodeOutcome must restore exactly, and anything else it must refuse. Full() supplies an outcome
 * with awkward values in every field, and the first test guards that it stays complete. The
 * refusal cases start from valid encodings and damage one spot each, which ties them to the layout
 * of length, colon and text, and to the order of the fields.
 */
#include "cmd/daemon/handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;

// Every field away from its default.
RunOutcome Full() {
  RunOutcome outcome;
  outcome.line = StatusLine::Unchanged;
  outcome.ipv4 = "198.51.100.23";
  // The explicit length keeps the text from ending at the NUL: 11 characters of address, the NUL
  // and ":x" make 14.
  outcome.ipv6 = std::string("2001:db8::1\0:x", 14);  // any bytes, a colon and a NUL included
  outcome.ipv4_lookup_failed = true;
  outcome.ipv6_lookup_failed = true;
  outcome.sent = true;
  outcome.reply = dns::Result::Ending::Rejected;
  // One below the smallest 32-bit value, so a decoder that narrows the number to 32 bits is
  // caught.
  outcome.http_status = -2147483649L;
  // Looks like a length prefix itself; it survives only if the decoder goes by the stated length
  // and doesn't search the text for a colon.
  outcome.failure = "12:not a length";
  outcome.saved = true;
  outcome.fatal = "exit status 1";
  outcome.lost = "signal: killed";
  outcome.ipv4_failure = "https://127.0.0.1:1/ip: 3:x; https://127.0.0.1:2/ip: \n";
  outcome.ipv6_failure = "no IPv6 address of 4:x qualifies (rule stable): \n";
  outcome.registration_busy_until = Clock::time_point(std::chrono::nanoseconds(123456789012345));
  // An absent moment, one before the clock's epoch and the largest possible one, so absence, sign
  // and full range all have to survive.
  outcome.echo_busy_until = {std::nullopt, Clock::time_point(std::chrono::nanoseconds(-5)),
                             Clock::time_point::max()};
  outcome.network = ip::Network::NoPublicAddress;
  outcome.network_detail = "the gateway 192.168.7.1 answered NAT-PMP result 3";
  return outcome;
}

TEST(HandoffTest, FullSetsEveryField) {
  // The binding names every field, so a field added to RunOutcome stops this from compiling
  // until Full() sets it too.
  const auto [line, ipv4, ipv6, ipv4_lookup_failed, ipv6_lookup_failed, ipv4_failure, ipv6_failure,
              sent, reply, http_status, failure, saved, fatal, lost, registration_busy_until,
              echo_busy_until, network, network_detail] = Full();
  // The reference for defaults: a field that Full() left alone would compare equal here and fail.
  const RunOutcome none;
  EXPECT_NE(line, none.line);
  EXPECT_NE(ipv4, none.ipv4);
  EXPECT_NE(ipv6, none.ipv6);
  EXPECT_NE(ipv4_lookup_failed, none.ipv4_lookup_failed);
  EXPECT_NE(ipv6_lookup_failed, none.ipv6_lookup_failed);
  EXPECT_NE(ipv4_failure, none.ipv4_failure);
  EXPECT_NE(ipv6_failure, none.ipv6_failure);
  EXPECT_NE(sent, none.sent);
  EXPECT_NE(reply, none.reply);
  EXPECT_NE(http_status, none.http_status);
  EXPECT_NE(failure, none.failure);
  EXPECT_NE(saved, none.saved);
  EXPECT_NE(fatal, none.fatal);
  EXPECT_NE(lost, none.lost);
  EXPECT_NE(registration_busy_until, none.registration_busy_until);
  EXPECT_NE(echo_busy_until, none.echo_busy_until);
  EXPECT_NE(network, none.network);
  EXPECT_NE(network_detail, none.network_detail);
}

TEST(HandoffTest, EveryFieldComesBackAsItWas) {
  // Defaults have both lookup flags false and Full() has both true, so a swap of the two would go
  // unseen there. Setting one at a time reveals it.
  RunOutcome only_ipv4_failed;
  only_ipv4_failed.ipv4_lookup_failed = true;
  RunOutcome only_ipv6_failed;
  only_ipv6_failed.ipv6_lookup_failed = true;
  const struct {
    const char* name;
    RunOutcome outcome;
  } cases[] = {
      {"defaults", RunOutcome{}},
      {"every field set", Full()},
      {"IPv4 lookup failed", only_ipv4_failed},
      {"IPv6 lookup failed", only_ipv6_failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeOutcome(EncodeOutcome(c.outcome));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == c.outcome);
  }
}

TEST(HandoffTest, EveryEnumeratorComesBack) {
  for (const StatusLine line :
       {StatusLine::None, StatusLine::NoInterface, StatusLine::NoName, StatusLine::NoDomain,
        StatusLine::NoAddress, StatusLine::Unchanged}) {
    for (const dns::Result::Ending reply :
         {dns::Result::Ending::Accepted, dns::Result::Ending::Rejected,
          dns::Result::Ending::Failed}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(line)) + " " +
                   std::to_string(static_cast<int>(reply)));
      // The other fields stay full, so a wrongly sized enumerator would also disturb what follows
      // it.
      RunOutcome outcome = Full();
      outcome.line = line;
      outcome.reply = reply;
      const auto decoded = DecodeOutcome(EncodeOutcome(outcome));
      ASSERT_TRUE(decoded.has_value());
      EXPECT_TRUE(*decoded == outcome);
    }
  }
}

TEST(HandoffTest, AnythingButAWholeOutcomeIsRefused) {
  const std::string whole = EncodeOutcome(Full());
  // Tries every proper prefix, from no bytes at all to one byte short of the whole.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(DecodeOutcome(whole.substr(0, size)).has_value());
  }
  // An enumerator's value beyond the last one: the bytes of Full() with one number replaced.
  RunOutcome past_line = Full();
  // Encoding doesn't check the range, so the bytes are well formed and only the value is wrong:
  // Unchanged is written as "1:5", this as "1:6".
  past_line.line = static_cast<StatusLine>(static_cast<int>(StatusLine::Unchanged) + 1);
  RunOutcome negative_line = Full();
  negative_line.line = static_cast<StatusLine>(-1);
  RunOutcome past_reply = Full();
  past_reply.reply =
      static_cast<dns::Result::Ending>(static_cast<int>(dns::Result::Ending::Failed) + 1);
  const std::string flag_two = [&] {
    std::string bytes = EncodeOutcome(Full());
    const std::string flag = "1:1";
    // The search starts behind the text of ipv6, so that digits and colons in the addresses can't
    // be taken for a flag. The replacement has the same length, which leaves the field's own
    // length prefix correct.
    const std::size_t at = bytes.find(flag, bytes.find(Full().ipv6) + Full().ipv6.size());
    return bytes.replace(at, flag.size(), "1:2");
  }();
  // An empty text whose length "0" is left out: the length is no number at all.
  const std::string no_length = [&] {
    RunOutcome no_ipv4 = Full();
    no_ipv4.ipv4.clear();
    std::string bytes = EncodeOutcome(no_ipv4);
    // The bytes begin "1:5" and then "0:" for the empty ipv4, so the first "0:" is at index 3.
    // Dropping its digit leaves a bare colon where a length has to stand.
    const std::size_t at = bytes.find("0:");
    EXPECT_EQ(at, 3u);  // after the status line's field, "1:5"
    return bytes.replace(at, 2, ":");
  }();
  const std::string empty = EncodeOutcome(RunOutcome{});
  // No echo service asked about, then no network named and its empty detail.
  const std::string tail = "1:00:";
  ASSERT_TRUE(empty.ends_with("1:0" + tail));
  // Cuts off the tail and the "1:0" before it, which is the count of echo services. What remains
  // ends just before that count, so a case can append a count, entries and a tail of its own.
  const std::string counted = empty.substr(0, empty.size() - 3 - tail.size());
  // Supplies as many entries as the count 1000 announces, so the refusal has to come from the
  // count itself and not from bytes running out.
  std::string none_thousand_times;
  for (int i = 0; i < 1000; ++i) none_thousand_times += "0:";
  // Most cases keep the rest well formed so that a single rule is at stake. With "1:2" two echo
  // services are announced but one entry follows, and the second would have to be taken from the
  // tail. "99:5" promises 99 bytes and has one.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"trailing bytes", whole + "0:"},
      {"empty length", no_length},
      {"status line past the last", EncodeOutcome(past_line)},
      {"negative status line", EncodeOutcome(negative_line)},
      {"reply past the last", EncodeOutcome(past_reply)},
      {"flag other than 0 or 1", flag_two},
      {"more echo services than follow", counted + "1:2" + "0:" + tail},
      {"a negative count of echo services", counted + "2:-1" + tail},
      {"an implausible count of echo services", counted + "4:1000" + none_thousand_times + tail},
      {"a moment that is not a number", counted + "1:1" + "3:1.5" + tail},
      {"network past the last", counted + "1:0" + "1:8" + "0:"},
      {"length past the end", "99:5"},
      {"length not a number", "x:5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Guards the cases themselves: an edit that changed nothing would leave a valid encoding.
    EXPECT_NE(c.bytes, whole);
    EXPECT_FALSE(DecodeOutcome(c.bytes).has_value());
  }
}

}  // namespace
}  // namespace dynamicdns::cmd
