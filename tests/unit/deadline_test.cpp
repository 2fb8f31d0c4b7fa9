/*
 * Checks two functions on deadlines: At, which adds a wait to a start time and stops at the
 * clock's maximum, and PollTimeout, which turns a deadline into the millisecond count for poll.
 */
#include "platform/deadline/deadline.h"

#include <gtest/gtest.h>

#include <climits>

namespace dynamicdns::deadline {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(DeadlineTest, AtSaturatesInsteadOfWrapping) {
  const Clock::time_point start(std::chrono::seconds(1));
  EXPECT_EQ(At(start, nanoseconds(5)), start + nanoseconds(5));
  EXPECT_EQ(At(start, nanoseconds::max()), Clock::time_point::max());
  // This sum lands exactly on the maximum without passing it, so the edge itself must be kept.
  EXPECT_EQ(At(Clock::time_point::max() - nanoseconds(3), nanoseconds(3)),
            Clock::time_point::max());
}

TEST(DeadlineTest, PollTimeoutRoundsUpAndIsNeverNegative) {
  const Clock::time_point now = Clock::now();
  const struct {
    const char* name;
    Clock::time_point until;
    // A range, since time passes between reading now and the call; ten seconds of slack cover a
    // slow run.
    int low;
    int high;
  } cases[] = {
      // poll(2) takes a negative timeout as no limit: a deadline already passed is no wait.
      {"long past", now - std::chrono::hours(1), 0, 0},
      {"past by a few milliseconds", now - milliseconds(3) - nanoseconds(200'000), 0, 0},
      {"far off", Clock::time_point::max(), INT_MAX, INT_MAX},
      {"a minute off", now + std::chrono::minutes(1), 50'000, 60'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int timeout = PollTimeout(c.until);
    EXPECT_GE(timeout, c.low);
    EXPECT_LE(timeout, c.high);
  }
}

}  // namespace
}  // namespace dynamicdns::deadline
