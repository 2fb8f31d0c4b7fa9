// The daemon's decisions, as functions of its state: whether address events (and the gateway's
// announcements, taken as they are) start a run, and when the next run falls and why; and what
// the service manager's status says of them. Nothing here reads a clock, draws a random number
// or keeps anything; the loop and the address watch hand in what they know and act on what
// comes back.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/daemon/event_filter.h"
#include "cmd/daemon/pacing.h"
#include "cmd/daemon/schedule.h"

namespace dynamicdns::cmd {

// Whether the daemon backs off from a failing registration service: a retry cap is set and the
// last attempts failed. Its waits then stretch, and address events start no run.
bool BacksOff(const Timing& timing, const Pacing& pacing);

// Why address events start a run when they do, or none.
enum class EventReason {
  Gathering,   // a second for the events that come together, and the fleet's spread
  Floor,       // the least wait after the last run that events started
  Pending,     // earlier events already called for a run: these join it
  Due,         // the events' run is due and nothing holds it back
  BackingOff,  // the daemon backs off: the next scheduled run sees what they told
  RetryAfter,  // the registration service asked for time: the run it allows sees them
};

// What becomes of address events: a run now, a run at `at`, or none (dropped; the next
// scheduled run sees what they told).
struct EventDecision {
  enum class Kind { RunNow, RunAt, Drop };
  Kind kind = Kind::Drop;
  std::chrono::steady_clock::time_point at{};  // RunAt only
  EventReason reason = EventReason::BackingOff;
  EventFloor floor{};  // the floor once the decision is taken
};

// What the event decisions look at.
struct EventState {
  std::chrono::steady_clock::time_point now{};
  bool backing_off = false;  // BacksOff
  // Until when the registration service asked to be sent nothing (its Retry-After), if it did.
  std::optional<std::chrono::steady_clock::time_point> registration_busy_until{};
  // The run that earlier events called for, when one is set.
  std::optional<std::chrono::steady_clock::time_point> pending{};
  EventFloor floor{};
  int spread_percent = 0;  // the fleet spread: 0 to 50
  std::uint64_t draw = 0;  // 64 random bits for the spread, used when no run is pending
};

// Events that can change what a run finds came at `now` (or the default gateway announced a new
// address): none is started while the daemon backs off; otherwise a run at the time already set,
// or kGatherEvents and the spread after now, and never before the floor allows.
EventDecision DecideEvents(const EventState& state);

// The run that events called for is due at `now`: it starts, unless the registration service
// asked for time until later.
EventDecision DecideEventRun(const EventState& state);

// What the service manager's status adds when a decision drops address events while the daemon
// waits; empty for any other reason.
inline constexpr std::string_view kEventsWaitBackingOff = "; address events wait: backing off";
inline constexpr std::string_view kEventsWaitRetryAfter =
    "; address events wait: the registration service asked (Retry-After)";
std::string_view EventsWaitText(EventReason reason);

// Why the next run falls when it does, as the service manager's status tells it.
enum class WaitReason {
  Period,      // a whole period
  Spread,      // the period, spread at random over the fleet
  Backoff,     // stretched after failed registration attempts
  RetryAfter,  // the registration service asked for time, and its word decides
};

// Why the run at `next` waits until then, seen at `now`: the registration service's Retry-After
// when the run comes right as it allows, the backoff while the daemon backs off, else the period,
// spread or not.
WaitReason WhyWait(const Timing& timing, const Pacing& pacing,
                   std::chrono::steady_clock::time_point next,
                   std::chrono::steady_clock::time_point now);

// What the service manager's status adds after a run: until when the daemon waits for its next
// run and why (WhyWait), when the registration service asked for time or the daemon backs off
// from it, and which echo services are not asked until when; empty when there is nothing of the
// kind. `next` is the next run; `now` and `wall_now` are the same moment on the two clocks.
std::string WaitText(const Pacing& pacing, const Timing& timing,
                     std::chrono::steady_clock::time_point next,
                     std::chrono::steady_clock::time_point now, std::time_t wall_now);

// The run that just ended, as the next wait is drawn from it.
struct EndedRun {
  std::chrono::steady_clock::time_point due{};    // its tick, or the tick it came before
  std::chrono::steady_clock::time_point began{};  // when it began
  bool ticked = true;                             // the tick started it, not address events
  std::uint64_t random = 0;                       // 64 fresh random bits
};

// The time of the next run, and the tick as this run times it.
struct NextWait {
  // The tick after the one that was due: a whole wait after it (the period, spread, backoff and
  // Retry-After, NextRun), the ticks that passed during the run collapsed into it.
  std::chrono::steady_clock::time_point tick{};
  // When the next run starts: after a tick's run, that tick; a run that events started keeps
  // the tick it came before, unless the registration service asked for longer.
  std::chrono::steady_clock::time_point due{};
};
NextWait DecideNextWait(const Timing& timing, const Pacing& pacing, const EndedRun& run);

}  // namespace dynamicdns::cmd
