#include "cmd/daemon/decide.h"

#include <vector>

#include "platform/log/log.h"

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;

// Whether the registration service's Retry-After still holds at `now`.
bool RegistrationBusy(const Pacing::Moment& until, Clock::time_point now) {
  return until && *until > now;
}

// The wall-clock time of a moment `from_now` ahead, rounded up to the second.
std::string WallTime(Clock::duration from_now, std::time_t wall_now) {
  const auto ahead = std::chrono::ceil<std::chrono::seconds>(from_now);
  return log::Timestamp(wall_now + static_cast<std::time_t>(ahead.count()));
}

std::string EchoServiceName(std::size_t place) {
  if (place == 0) return "echo service";
  return "fallback echo service " + std::to_string(place);
}

EventDecision Drop(EventReason reason, const EventFloor& floor) {
  return {.kind = EventDecision::Kind::Drop, .at = {}, .reason = reason, .floor = floor};
}

}  // namespace

bool BacksOff(const Timing& timing, const Pacing& pacing) {
  return timing.retry_cap > std::chrono::nanoseconds::zero() && pacing.failures > 0;
}

EventDecision DecideEvents(const EventState& state) {
  // The next scheduled run, which the backoff times, sees what the events told.
  if (state.backing_off) return Drop(EventReason::BackingOff, state.floor);
  EventDecision decision{.kind = EventDecision::Kind::RunAt,
                         .at = {},
                         .reason = EventReason::Gathering,
                         .floor = state.floor};
  const std::chrono::milliseconds spread = state.pending
                                               ? std::chrono::milliseconds::zero()
                                               : EventSpread(state.spread_percent, state.draw);
  decision.at = EventRunAt(state.pending, state.now, spread, decision.floor);
  if (state.pending) {
    decision.reason = EventReason::Pending;
  } else if (decision.at > state.now + kGatherEvents + spread) {
    decision.reason = EventReason::Floor;
  } else {
    decision.reason = EventReason::Gathering;
  }
  return decision;
}

EventDecision DecideEventRun(const EventState& state) {
  // The run the service allows, which the schedule has already put no sooner, sees them.
  if (RegistrationBusy(state.registration_busy_until, state.now)) {
    return Drop(EventReason::RetryAfter, state.floor);
  }
  return {.kind = EventDecision::Kind::RunNow,
          .at = state.now,
          .reason = EventReason::Due,
          .floor = state.floor};
}

std::string_view EventsWaitText(EventReason reason) {
  switch (reason) {
    case EventReason::BackingOff:
      return kEventsWaitBackingOff;
    case EventReason::RetryAfter:
      return kEventsWaitRetryAfter;
    case EventReason::Gathering:
    case EventReason::Floor:
    case EventReason::Pending:
    case EventReason::Due:
      break;
  }
  return {};
}

WaitReason WhyWait(const Timing& timing, const Pacing& pacing, Clock::time_point next,
                   Clock::time_point now) {
  // The service's word decides the wait when the run comes right as it allows; a later tick or
  // a longer backoff is a wait of the daemon's own.
  if (RegistrationBusy(pacing.registration_busy_until, now) &&
      next - *pacing.registration_busy_until < std::chrono::seconds(1)) {
    return WaitReason::RetryAfter;
  }
  if (BacksOff(timing, pacing)) return WaitReason::Backoff;
  return timing.spread_percent > 0 ? WaitReason::Spread : WaitReason::Period;
}

std::string WaitText(const Pacing& pacing, const Timing& timing, Clock::time_point next,
                     Clock::time_point now, std::time_t wall_now) {
  std::string text;
  switch (WhyWait(timing, pacing, next, now)) {
    case WaitReason::RetryAfter:
      text += "; waiting until " + WallTime(next - now, wall_now) +
              " as the registration service asked (Retry-After)";
      break;
    case WaitReason::Backoff:
      text += "; backing off after " + std::to_string(pacing.failures) +
              (pacing.failures == 1 ? " failed attempt" : " failed attempts in a row") +
              ", next run at " + WallTime(next - now, wall_now);
      break;
    case WaitReason::Period:
    case WaitReason::Spread:
      break;
  }
  const std::vector<bool> skipped = SkippedEchoServices(pacing, now);
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    if (!skipped[i]) continue;
    text += "; " + EchoServiceName(i) + " not asked until " +
            WallTime(*pacing.echo_busy_until[i] - now, wall_now) + " as it asked (Retry-After)";
  }
  return text;
}

NextWait DecideNextWait(const Timing& timing, const Pacing& pacing, const EndedRun& run) {
  NextWait wait;
  // Waits after the moment the last run was due, so the length of the runs neither shifts the
  // ticks nor piles them up.
  wait.tick = At(run.due, NextRun(timing, AfterRun(pacing, run.due, run.began, run.random)));
  if (run.ticked) {
    wait.due = wait.tick;
  } else if (pacing.registration_busy_until && *pacing.registration_busy_until > run.due) {
    wait.due = *pacing.registration_busy_until;
  } else {
    wait.due = run.due;
  }
  return wait;
}

}  // namespace dynamicdns::cmd
