/*
 * Works out when the next run starts, as an offset from a reference moment, without reading a
 * clock or drawing random numbers itself. NextRun picks a short random delay for an address event,
 * or for a tick draws a wait and rounds it up past the last run's start. A not_before moment then
 * overrides an earlier result. Results too large to hold saturate, and At turns an offset into a
 * time point.
 */
#include "cmd/schedule.h"

#include <algorithm>
#include <cstdint>

namespace dynamicdns::cmd {
namespace {

using std::chrono::nanoseconds;

constexpr int kMostSpreadPercent = 50;

// a·b, or nanoseconds::max() when that does not fit.
nanoseconds Times(nanoseconds a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a.count(), b, &product)) return nanoseconds::max();
  return nanoseconds(product);
}

// low + u·(high - low) for the u the random bits stand for: their top 53 bits as a fraction of
// 2^53, so every u is a multiple of 2^-53 in [0, 1).
nanoseconds Between(nanoseconds low, nanoseconds high, std::uint64_t random) {
  if (high <= low) return low;
  // The product below can need 117 bits, hence the 128-bit type.
  const unsigned __int128 range = static_cast<std::uint64_t>(high.count() - low.count());
  // The shift rounds down, so high itself is not reached. From 300 s to 330 s, random = 2^63 gives
  // half the range: 315 s.
  const auto offset = static_cast<std::int64_t>((range * (random >> 11)) >> 53);
  return low + nanoseconds(offset);
}

// The top of the backoff's range after `failures` attempts in a row failed: min(cap, P·2^k).
nanoseconds BackoffTop(const Timing& timing, int failures) {
  if (timing.retry_cap <= nanoseconds::zero() || failures <= 0) return timing.period;
  // 2^62 is the largest power of two an int64 holds; a longer shift would overflow.
  const std::int64_t doubling =
      failures >= 62 ? std::int64_t{1} << 62 : std::int64_t{1} << failures;
  return std::min(timing.retry_cap, Times(timing.period, doubling));
}

nanoseconds SpreadTop(const Timing& timing) {
  const int percent = std::clamp(timing.spread_percent, 0, kMostSpreadPercent);
  // A period of 300 s at 10 percent gives 30 s extra, so a top of 330 s.
  const nanoseconds extra = Times(timing.period, percent) / 100;
  if (extra > nanoseconds::max() - timing.period) return nanoseconds::max();
  return timing.period + extra;
}

nanoseconds TickWait(const Timing& timing, const ScheduleInput& input) {
  // SpreadTop is at least the period, so a retry cap below the period cannot shorten the wait.
  const nanoseconds top = std::max(SpreadTop(timing), BackoffTop(timing, input.failures));
  return NextTick(Between(timing.period, top, input.random), input.began);
}

nanoseconds EventDelay(const Timing& timing, const ScheduleInput& input) {
  if (timing.spread_percent <= 0) return nanoseconds::zero();
  return Between(nanoseconds::zero(), kAddressEventSpread, input.random);
}

}  // namespace

nanoseconds NextRun(const Timing& timing, const ScheduleInput& input) {
  const nanoseconds next =
      input.trigger == Trigger::AddressEvent ? EventDelay(timing, input) : TickWait(timing, input);
  return input.not_before ? std::max(next, *input.not_before) : next;
}

nanoseconds NextTick(nanoseconds period, nanoseconds elapsed) {
  // The period must be above zero, as it divides. With 300 s and 700 s elapsed, two ticks are past
  // and the result is 900 s.
  const std::int64_t ticks_past = elapsed.count() < 0 ? 0 : elapsed.count() / period.count();
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(ticks_past + 1, period.count(), &offset)) {
    return nanoseconds::max();
  }
  return nanoseconds(offset);
}

std::chrono::steady_clock::time_point At(std::chrono::steady_clock::time_point start,
                                         nanoseconds offset) {
  using Clock = std::chrono::steady_clock;
  const auto room = Clock::time_point::max() - start;
  // Comparing with the room left avoids an addition that would overflow.
  if (offset >= room) return Clock::time_point::max();
  return start + std::chrono::duration_cast<Clock::duration>(offset);
}

}  // namespace dynamicdns::cmd
