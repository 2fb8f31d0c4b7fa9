// What the daemon remembers between runs to time the next one: how many registration attempts
// in a row failed, and until when the services that answered 429 or 503 with a Retry-After
// asked to be sent nothing. The runs are timed by NextRun (schedule.h) from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "cmd/daemon/schedule.h"
#include "cmd/outcome.h"

namespace dynamicdns::cmd {

struct Pacing {
  using Moment = std::optional<std::chrono::steady_clock::time_point>;

  int failures = 0;  // registration attempts in a row that failed
  Moment registration_busy_until;
  std::vector<Moment> echo_busy_until;  // by place in the chain of echo services
};

// Whether a run's registration attempt failed as the backoff counts it: no answer came, or the
// service answered 429 or a 5xx status.
bool RegistrationFailed(const RunOutcome& outcome);

// Takes in what a run did. A failed registration attempt adds one to the failures; an accepted
// one, one refused for another reason, or a run that needed none clears them; a run that ended
// without handing back its outcome leaves them as they were. A service's Retry-After replaces
// what that service asked before.
void TakeInRun(Pacing& pacing, const RunOutcome& outcome);

// Which echo services a run that starts at `now` leaves out, by place in the chain: those that
// asked for time until after now.
std::vector<bool> SkippedEchoServices(const Pacing& pacing,
                                      std::chrono::steady_clock::time_point now);

// The schedule's input for the run after the one that was due at `due` and began at `began`.
ScheduleInput AfterRun(const Pacing& pacing, std::chrono::steady_clock::time_point due,
                       std::chrono::steady_clock::time_point began, std::uint64_t random);

}  // namespace dynamicdns::cmd
