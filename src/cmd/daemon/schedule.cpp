/*
 * Rounds the elapsed time up to a whole number of periods, strictly: a run begun exactly on a tick
 * gets the following one.
 */
#include "cmd/daemon/schedule.h"

#include <cstdint>

namespace dynamicdns::cmd {

std::chrono::nanoseconds NextTick(std::chrono::nanoseconds period,
                                  std::chrono::nanoseconds elapsed) {
  // With a period of 60 s and 125 s elapsed, 2 ticks are past and the next is at 180 s.
  const std::int64_t ticks_past = elapsed.count() < 0 ? 0 : elapsed.count() / period.count();
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(ticks_past + 1, period.count(), &offset)) {
    return std::chrono::nanoseconds::max();
  }
  return std::chrono::nanoseconds(offset);
}

}  // namespace dynamicdns::cmd
