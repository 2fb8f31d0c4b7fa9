/*
 * Folds the outcome of each run into the daemon's memory and reads from it what the next run
 * needs. TakeInRun is the writer; SkippedEchoServices and AfterRun only read, so AfterRun counts
 * the run just ended only when TakeInRun came first.
 */
#include "cmd/daemon/pacing.h"

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;

bool IsFailureStatus(long http_status) {
  return http_status == 429 || (http_status >= 500 && http_status <= 599);
}

// A service is free again at the very moment it named: the comparison is strict.
bool Pending(const Pacing::Moment& until, Clock::time_point now) { return until && *until > now; }

}  // namespace

bool RegistrationFailed(const RunOutcome& outcome) {
  return outcome.sent &&
         (outcome.reply == dns::Result::Ending::Failed ||
          (outcome.reply == dns::Result::Ending::Rejected && IsFailureStatus(outcome.http_status)));
}

void TakeInRun(Pacing& pacing, const RunOutcome& outcome) {
  // Without this return, a lost run with `sent` unset would clear the failures.
  if (!outcome.lost.empty()) return;
  // From 2 failures, a 503 gives 3; a 404, or a run that sent nothing, gives 0.
  pacing.failures = RegistrationFailed(outcome) ? pacing.failures + 1 : 0;
  if (outcome.registration_busy_until) {
    pacing.registration_busy_until = outcome.registration_busy_until;
  }
  // Grows but never shrinks, so a shorter outcome leaves the later places as they were.
  if (pacing.echo_busy_until.size() < outcome.echo_busy_until.size()) {
    pacing.echo_busy_until.resize(outcome.echo_busy_until.size());
  }
  for (std::size_t i = 0; i < outcome.echo_busy_until.size(); ++i) {
    if (outcome.echo_busy_until[i]) pacing.echo_busy_until[i] = outcome.echo_busy_until[i];
  }
}

std::vector<bool> SkippedEchoServices(const Pacing& pacing, Clock::time_point now) {
  std::vector<bool> skipped;
  for (const Pacing::Moment& until : pacing.echo_busy_until) skipped.push_back(Pending(until, now));
  return skipped;
}

ScheduleInput AfterRun(const Pacing& pacing, Clock::time_point due, Clock::time_point began,
                       std::uint64_t random) {
  ScheduleInput input;
  input.began = began - due;
  input.failures = pacing.failures;
  // Counted from `due`, like `began`; negative once the moment lies before it.
  if (pacing.registration_busy_until) input.not_before = *pacing.registration_busy_until - due;
  input.random = random;
  return input;
}

}  // namespace dynamicdns::cmd
