// Watchdog pings (WATCHDOG=1) from a thread of their own while the calling thread is busy with
// work that cannot ping, such as a blocking request: for a bounded time only, so that work that
// outlasts its bound falls silent and the service manager's watchdog acts on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/notify/notify.h"

namespace dynamicdns::notify {

class Heartbeat {
 public:
  // Pings every `every` from now on, until destroyed or until `bound` has passed; nothing when
  // `every` is not positive or the notifier has no socket. The notifier must outlive this.
  Heartbeat(const Notifier& notifier, std::chrono::nanoseconds every,
            std::chrono::nanoseconds bound);
  // Stops the pings and waits for the thread.
  ~Heartbeat();

  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

 private:
  void Beat(const Notifier& notifier, std::chrono::nanoseconds every,
            std::chrono::steady_clock::time_point until);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace dynamicdns::notify
