/*
 * Checks the arithmetic that decides when the next run starts. NextRun takes fixed timing and the
 * facts of one run, among them the random bits, so each result can be stated to the nanosecond.
 * NextTick finds the next whole period and At adds a wait to a clock time. None of them may wrap
 * around near the end of the 64-bit nanosecond range.
 */
#include "cmd/schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace dynamicdns::cmd {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Random bits that stand for u = 0, u = 1/2, and the largest u below 1.
constexpr std::uint64_t kLow = 0;
// The bits are read as a fraction of 2^64, so 2^63 is one half.
constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
// This u stays just below 1, so upper bounds are not reached: results end one nanosecond short of
// them.
constexpr std::uint64_t kHigh = std::numeric_limits<std::uint64_t>::max();

// A cap of zero turns backoff off: five failures then still give a plain period.
Timing Build(int spread_percent, seconds cap = seconds(0)) {
  return Timing{.period = seconds(100), .spread_percent = spread_percent, .retry_cap = cap};
}

// Backoff, by example: after 2 failures the top is min(1000, 100·4) = 400 s, and half of the way
// from 100 to 400 is 250 s. After 3 it is 800, giving 450, and after 4 the cap of 1000 holds,
// giving 550. A cap below the period leaves just the period. When spread and backoff both apply,
// the higher top is used and they are not added: with tops of 150 and 120 s, half gives 125 s.
TEST(ScheduleTest, NextRunSpreadsBacksOffAndWaitsForRetryAfter) {
  const struct {
    const char* what;
    Timing timing;
    ScheduleInput input;
    // Measured from the same zero point as began and not_before. For a late run the period is
    // drawn first and whole multiples of it are counted after that: with 50 % spread and u = 1/2
    // it is 125 s, and the first multiple past 130 s is 250 s.
    nanoseconds next;
  } cases[] = {
      // The default build: a whole period, whatever the draw.
      {"default, low draw", Build(0), {.random = kLow}, seconds(100)},
      {"default, high draw", Build(0), {.random = kHigh}, seconds(100)},
      {"default, failures do not matter", Build(0), {.failures = 5, .random = kHigh}, seconds(100)},
      // Spread: P·(1 + u·s/100), within [P, P·1.5) at 50 %.
      {"spread 50, low draw", Build(50), {.random = kLow}, seconds(100)},
      {"spread 50, half draw", Build(50), {.random = kHalf}, seconds(125)},
      {"spread 50, high draw", Build(50), {.random = kHigh}, seconds(150) - nanoseconds(1)},
      {"spread 20, half draw", Build(20), {.random = kHalf}, seconds(110)},
      {"spread 80 is 50", Build(80), {.random = kHalf}, seconds(125)},
      {"spread -5 is 0", Build(-5), {.random = kHigh}, seconds(100)},
      // Backoff: after k failures, from [P, min(cap, P·2^k)].
      {"cap, no failure", Build(0, seconds(1000)), {.random = kHigh}, seconds(100)},
      {"cap, 1 failure", Build(0, seconds(1000)), {.failures = 1, .random = kHalf}, seconds(150)},
      {"cap, 2 failures", Build(0, seconds(1000)), {.failures = 2, .random = kHalf}, seconds(250)},
      {"cap, 3 failures", Build(0, seconds(1000)), {.failures = 3, .random = kHalf}, seconds(450)},
      {"cap, 4 failures: at the cap",
       Build(0, seconds(1000)),
       {.failures = 4, .random = kHalf},
       seconds(550)},
      {"cap, 4 failures, high draw",
       Build(0, seconds(1000)),
       {.failures = 4, .random = kHigh},
       seconds(1000) - nanoseconds(1)},
      {"cap, 4 failures, low draw",
       Build(0, seconds(1000)),
       {.failures = 4, .random = kLow},
       seconds(100)},
      {"cap, 63 failures",
       Build(0, seconds(1000)),
       {.failures = 63, .random = kHalf},
       seconds(550)},
      {"cap, a million failures",
       Build(0, seconds(1000)),
       {.failures = 1'000'000, .random = kHalf},
       seconds(550)},
      {"cap below the period",
       Build(0, seconds(50)),
       {.failures = 3, .random = kHigh},
       seconds(100)},
      {"a success resets: spread again",
       Build(50, seconds(1000)),
       {.failures = 0, .random = kHalf},
       seconds(125)},
      {"backoff wider than the spread",
       Build(50, seconds(1000)),
       {.failures = 1, .random = kHalf},
       seconds(150)},
      {"spread wider than the backoff",
       Build(50, seconds(120)),
       {.failures = 3, .random = kHalf},
       seconds(125)},
      // Retry-After is a floor, never a ceiling.
      {"Retry-After past the wait", Build(0), {.not_before = seconds(300)}, seconds(300)},
      {"Retry-After inside the wait", Build(0), {.not_before = seconds(50)}, seconds(100)},
      {"Retry-After over the backoff",
       Build(0, seconds(1000)),
       {.failures = 2, .not_before = seconds(400), .random = kHalf},
       seconds(400)},
      {"backoff over Retry-After",
       Build(0, seconds(1000)),
       {.failures = 2, .not_before = seconds(180), .random = kHalf},
       seconds(250)},
      // A run that began late: the ticks it missed collapse into the next one.
      {"began on time", Build(0), {.began = milliseconds(20)}, seconds(100)},
      {"began a little over a period late", Build(0), {.began = seconds(100)}, seconds(200)},
      {"began two and a half periods late", Build(0), {.began = seconds(250)}, seconds(300)},
      {"began late, spread", Build(50), {.began = seconds(130), .random = kHalf}, seconds(250)},
      {"began late, Retry-After",
       Build(0),
       {.began = seconds(250), .not_before = seconds(350)},
       seconds(350)},
      // After an address event: a run at once, or within ten seconds with a spread.
      {"event, no spread",
       Build(0),
       {.trigger = Trigger::AddressEvent, .random = kHigh},
       seconds(0)},
      {"event, spread 50",
       Build(50),
       {.trigger = Trigger::AddressEvent, .random = kHalf},
       seconds(5)},
      {"event, spread 10",
       Build(10),
       {.trigger = Trigger::AddressEvent, .random = kHigh},
       seconds(10) - nanoseconds(1)},
      {"event, backoff does not delay it",
       Build(0, seconds(1000)),
       {.trigger = Trigger::AddressEvent, .failures = 3},
       seconds(0)},
      {"event, Retry-After",
       Build(50),
       {.trigger = Trigger::AddressEvent, .not_before = seconds(30), .random = kHalf},
       seconds(30)},
  };
  // An address event leaves period and backoff aside: the wait is u times ten seconds with any of
  // the spreads tried here, 10 or 50 %, and zero without one. Retry-After still holds it back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NextRun(c.timing, c.input), c.next);
  }
}

TEST(ScheduleTest, NextRunSaturatesInsteadOfWrapping) {
  // The largest count of whole seconds that fits in 64-bit nanoseconds, so adding half of it, or
  // doubling it, would overflow.
  const nanoseconds longest(9'223'372'036'000'000'000);
  const struct {
    const char* what;
    Timing timing;
    ScheduleInput input;
  } cases[] = {
      {"spread over the longest period", {longest, 50, {}}, {.random = kHigh}},
      {"backoff over the longest period",
       {longest, 0, nanoseconds::max()},
       {.failures = 3, .random = kHigh}},
      {"collapse past the end", {longest, 0, {}}, {.began = longest}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const nanoseconds next = NextRun(c.timing, c.input);
    // A sum that wrapped would come out negative or too small, so the lower bound is the one that
    // catches it.
    EXPECT_GE(next, longest);
    EXPECT_LE(next, nanoseconds::max());
  }
  // The next multiple would be twice the longest period, so the result is exactly the maximum.
  EXPECT_EQ(NextRun({longest, 0, {}}, {.began = longest}), nanoseconds::max());
}

TEST(ScheduleTest, NextTickIsTheFirstWholePeriodAfterTheRunBegan) {
  const nanoseconds period(10);
  const struct {
    std::int64_t began;
    std::int64_t next;
  } cases[] = {
      {10, 20},  // on time
      {12, 20},  // woke a little late: no drift
      {20, 30},  // began exactly on the next tick: that one is taken
      {35, 40},  // the last run outlasted ticks 20 and 30: they collapse into one pending tick
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.began);
    // The tick is strictly later than the start: with a period of 10, a start at 20 gives 30, and
    // one at 35 gives 40.
    EXPECT_EQ(NextTick(period, nanoseconds(c.began)), nanoseconds(c.next));
  }
}

TEST(ScheduleTest, HugePeriodsSaturateInsteadOfWrapping) {
  const nanoseconds period(9'223'372'036'000'000'000);
  // The tick after the first one would lie at two periods, past the end of the range.
  EXPECT_EQ(NextTick(period, period), nanoseconds::max());
  // One second past the clock's zero is enough: added to this period, it goes beyond the last
  // whole second that fits.
  const std::chrono::steady_clock::time_point start(std::chrono::seconds(1));
  EXPECT_EQ(At(start, nanoseconds::max()), std::chrono::steady_clock::time_point::max());
  EXPECT_EQ(At(start, period), std::chrono::steady_clock::time_point::max());
  // A sum that fits is left exact.
  EXPECT_EQ(At(start, nanoseconds(5)), start + nanoseconds(5));
}

}  // namespace
}  // namespace dynamicdns::cmd
