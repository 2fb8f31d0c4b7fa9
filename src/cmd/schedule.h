// When the daemon runs next. Ticks fall at whole waits after the moment the last run was due; a
// run that outlasts one or more ticks leaves one pending tick behind, never a backlog. The wait
// is the period, or longer: spread at random (a build option), stretched after failed
// registrations (the backoff, a build option), and never ending before a service's Retry-After.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace dynamicdns::cmd {

// How one daemon's waits are drawn: its period, and the build's spread and backoff cap.
struct Timing {
  std::chrono::nanoseconds period{0};
  int spread_percent = 0;                 // 0 to 50; a value outside is taken as the nearer end
  std::chrono::nanoseconds retry_cap{0};  // the longest wait of the backoff; 0: no backoff
};

// What sets off the run being timed.
enum class Trigger {
  Tick,          // the timer: the run after the last one
  AddressEvent,  // an address of the host changed: a run soon after
};

// Everything the next run's time depends on, besides the Timing. Moments are counted from the
// reference moment: for a Tick the moment the last run was due, for an AddressEvent the event.
struct ScheduleInput {
  Trigger trigger = Trigger::Tick;
  // Tick: how long after the moment it was due the last run began. The ticks that fell due
  // before that moment collapse into the next one.
  std::chrono::nanoseconds began{0};
  int failures = 0;  // registration attempts in a row that failed (no answer, 5xx, 429)
  // No run before this: when a service asked for time (its Retry-After).
  std::optional<std::chrono::nanoseconds> not_before{};
  std::uint64_t random = 0;  // one fresh draw of 64 random bits
};

// An address event is followed by a run within this much when the spread is on.
constexpr std::chrono::seconds kAddressEventSpread{10};

// When the next run starts, counted from the reference moment, saturating at nanoseconds::max().
// The random bits stand for u, uniform in [0, 1).
//
// Tick: a wait of P + u·(top - P), where P is the period and top the larger of P·(1 + s/100)
// for a spread of s percent and, after k failures in a row with a cap C, min(C, P·2^k); so
// without failures the wait is P·(1 + u·s/100), and with them it is drawn from [P, top]. The
// run is the first whole wait after `began`, so a default build (no spread, no cap) ticks at
// whole periods after its start as it always did.
// AddressEvent: u·kAddressEventSpread with a spread, at once without.
// Either way, never before not_before.
std::chrono::nanoseconds NextRun(const Timing& timing, const ScheduleInput& input);

// The time since the start of the first tick strictly after `elapsed` (the moment the current
// run began), saturating at nanoseconds::max(). The ticks that fell due while the run went on
// collapse into this one: when it is already past, the next run starts at once.
std::chrono::nanoseconds NextTick(std::chrono::nanoseconds period,
                                  std::chrono::nanoseconds elapsed);

// start + offset, saturating at the clock's last time point.
std::chrono::steady_clock::time_point At(std::chrono::steady_clock::time_point start,
                                         std::chrono::nanoseconds offset);

}  // namespace dynamicdns::cmd
