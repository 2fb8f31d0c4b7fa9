#include "platform/notify/heartbeat.h"

#include <signal.h>

#include <system_error>

namespace dynamicdns::notify {
namespace {

using Clock = std::chrono::steady_clock;

// now + span, saturating at the clock's last time point.
Clock::time_point After(Clock::time_point now, std::chrono::nanoseconds span) {
  if (span >= Clock::time_point::max() - now) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(span);
}

// Blocks every signal in the calling thread while it lives, so that a thread started meanwhile
// starts with them blocked and the process's signals go to the thread doing the work.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

Heartbeat::Heartbeat(const Notifier& notifier, std::chrono::nanoseconds every,
                     std::chrono::nanoseconds bound) {
  if (every <= std::chrono::nanoseconds::zero() || !notifier.socket) return;
  const Clock::time_point until = After(Clock::now(), bound);
  const SignalsBlocked blocked;
  try {
    thread_ = std::thread([this, &notifier, every, until] { Beat(notifier, every, until); });
  } catch (const std::system_error&) {
    // No thread to be had: the work goes on without pings, as it would without a heartbeat.
  }
}

Heartbeat::~Heartbeat() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Heartbeat::Beat(const Notifier& notifier, std::chrono::nanoseconds every,
                     Clock::time_point until) {
  std::unique_lock lock(mutex_);
  Clock::time_point next = After(Clock::now(), every);
  while (next <= until) {
    if (wake_.wait_until(lock, next, [this] { return done_; })) return;
    Send(notifier, "WATCHDOG=1");
    next = After(next, every);
  }
}

}  // namespace dynamicdns::notify
