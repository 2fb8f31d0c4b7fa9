// Deadlines on the monotonic clock: a time point some span after another, and the wait until one
// as poll(2) takes it. Both saturate rather than wrap, so a huge span means "never".
#pragma once

#include <chrono>

namespace dynamicdns::deadline {

using Clock = std::chrono::steady_clock;

// start + offset, saturating at the clock's last time point.
Clock::time_point At(Clock::time_point start, std::chrono::nanoseconds offset);

// Milliseconds for poll(2) from now until `until`: rounded up, so that the wait never ends early;
// 0 once it has passed (never negative, which poll takes as no limit at all); at most INT_MAX.
int PollTimeout(Clock::time_point until);

}  // namespace dynamicdns::deadline
