#include "cmd/daemon/pacing.h"

#include "platform/log/log.h"

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;

bool IsFailureStatus(long http_status) {
  return http_status == 429 || (http_status >= 500 && http_status <= 599);
}

// The wall-clock time of a moment `from_now` ahead, rounded up to the second.
std::string WallTime(Clock::duration from_now, std::time_t wall_now) {
  const auto ahead = std::chrono::ceil<std::chrono::seconds>(from_now);
  return log::Timestamp(wall_now + static_cast<std::time_t>(ahead.count()));
}

bool Pending(const Pacing::Moment& until, Clock::time_point now) { return until && *until > now; }

std::string EchoServiceName(std::size_t place) {
  if (place == 0) return "echo service";
  return "fallback echo service " + std::to_string(place);
}

}  // namespace

bool RegistrationFailed(const RunOutcome& outcome) {
  return outcome.sent &&
         (outcome.reply == dns::Result::Ending::Failed ||
          (outcome.reply == dns::Result::Ending::Rejected && IsFailureStatus(outcome.http_status)));
}

void TakeInRun(Pacing& pacing, const RunOutcome& outcome) {
  if (!outcome.lost.empty()) return;
  pacing.failures = RegistrationFailed(outcome) ? pacing.failures + 1 : 0;
  if (outcome.registration_busy_until) {
    pacing.registration_busy_until = outcome.registration_busy_until;
  }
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
  if (pacing.registration_busy_until) input.not_before = *pacing.registration_busy_until - due;
  input.random = random;
  return input;
}

std::string WaitText(const Pacing& pacing, const Timing& timing, Clock::time_point next,
                     Clock::time_point now, std::time_t wall_now) {
  std::string text;
  // The service's word decides the wait when the run comes right as it allows; a later tick or
  // a longer backoff is a wait of the daemon's own.
  if (Pending(pacing.registration_busy_until, now) &&
      next - *pacing.registration_busy_until < std::chrono::seconds(1)) {
    text += "; waiting until " + WallTime(next - now, wall_now) +
            " as the registration service asked (Retry-After)";
  } else if (timing.retry_cap > Clock::duration::zero() && pacing.failures > 0) {
    text += "; backing off after " + std::to_string(pacing.failures) +
            (pacing.failures == 1 ? " failed attempt" : " failed attempts in a row") +
            ", next run at " + WallTime(next - now, wall_now);
  }
  for (std::size_t i = 0; i < pacing.echo_busy_until.size(); ++i) {
    if (!Pending(pacing.echo_busy_until[i], now)) continue;
    text += "; " + EchoServiceName(i) + " not asked until " +
            WallTime(*pacing.echo_busy_until[i] - now, wall_now) + " as it asked (Retry-After)";
  }
  return text;
}

}  // namespace dynamicdns::cmd
