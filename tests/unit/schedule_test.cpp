#include "cmd/daemon/schedule.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dynamicdns::cmd {
namespace {

using std::chrono::nanoseconds;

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
    EXPECT_EQ(NextTick(period, nanoseconds(c.began)), nanoseconds(c.next));
  }
}

TEST(ScheduleTest, HugePeriodsSaturateInsteadOfWrapping) {
  const nanoseconds period(9'223'372'036'000'000'000);
  EXPECT_EQ(NextTick(period, period), nanoseconds::max());
  const std::chrono::steady_clock::time_point start(std::chrono::seconds(1));
  EXPECT_EQ(At(start, nanoseconds::max()), std::chrono::steady_clock::time_point::max());
  EXPECT_EQ(At(start, period), std::chrono::steady_clock::time_point::max());
  EXPECT_EQ(At(start, nanoseconds(5)), start + nanoseconds(5));
}

}  // namespace
}  // namespace dynamicdns::cmd
