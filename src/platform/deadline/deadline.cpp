/*
 * Turns time spans into deadlines and deadlines into poll waits.
 */
#include "platform/deadline/deadline.h"

#include <algorithm>
#include <climits>

namespace dynamicdns::deadline {

Clock::time_point At(Clock::time_point start, std::chrono::nanoseconds offset) {
  const auto room = Clock::time_point::max() - start;
  // Compared before adding, since the sum itself could overflow.
  if (offset >= room) return Clock::time_point::max();
  return start + std::chrono::duration_cast<Clock::duration>(offset);
}

int PollTimeout(Clock::time_point until) {
  // Cut down instead, 0.3 ms would become 0 and a polling loop would spin.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, INT_MAX));
}

}  // namespace dynamicdns::deadline
