#include "cmd/daemon.h"

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "cmd/forked.h"
#include "cmd/interval.h"
#include "cmd/output.h"
#include "cmd/run_status.h"
#include "cmd/schedule.h"
#include "cmd/update.h"
#include "cmd/watch.h"
#include "options/options.h"
#include "platform/log/log.h"
#include "platform/mem/pages.h"
#include "platform/notify/notify.h"

namespace dynamicdns::cmd {
namespace {

// From this period on, each run is made in a short-lived child, so the daemon waits holding
// about 2 MiB instead of the 13 MiB that libcurl and its libraries keep mapped once loaded. A
// child pays for loading the network stack and a new TLS handshake on every run: bench/run
// measured 8.8 ms of CPU per run in a child against 0.8 ms in a process that keeps the stack and
// its pooled connection (about 25 ms against 2 ms on a machine three times slower). From 5 s on
// that difference stays under 0.5 % of one core; below it, where CPU per run matters more than
// memory held between runs, the runs stay in-process.
constexpr std::chrono::seconds kRunsInChildFrom{5};

RunOutcome Unforced() { return configDns(false); }

using Clock = std::chrono::steady_clock;

// A write to standard output or error that failed (its reader went away, say) lost only that
// output: the streams forget the failure, so the next run's lines are written again.
void ForgetOutputErrors() {
  std::clearerr(stdout);
  std::clearerr(stderr);
  std::cout.clear();
  std::cerr.clear();
}

// The service manager to tell about readiness, runs, liveness and the end; read by the SIGTERM
// handler, so it is set before the handler is installed and never changed afterwards.
const notify::Notifier* manager = nullptr;

extern "C" void OnTerminate(int) {
  notify::Send(*manager, "STOPPING=1");
  // SA_RESETHAND has put back the default action; the signal raised again is delivered when the
  // handler returns and ends the process as an unhandled SIGTERM does, mid-run or mid-wait.
  std::raise(SIGTERM);
}

// Tells the service manager when the daemon ends on SIGTERM. Without a manager to tell, SIGTERM
// keeps its default action.
void SayStoppingOnTerminate(const notify::Notifier& notifier) {
  if (!notifier.socket) return;
  manager = &notifier;
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

// Sleeps until `until`, waking every `ping_every` (when positive) to tell the watchdog that the
// daemon lives; the pings do not move `until`. Returns early when the address watch has a run
// due.
void WaitUntil(Clock::time_point until, std::chrono::nanoseconds ping_every,
               const notify::Notifier& notifier, AddressWatch& watch) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (ping_every <= std::chrono::nanoseconds::zero() || until - now <= ping_every) break;
    if (!SleepUntil(watch, now + ping_every)) return;
    notify::Send(notifier, "WATCHDOG=1");
  }
  SleepUntil(watch, until);
}

}  // namespace

int RunDaemon(const std::vector<std::string>& args) {
  const Interval interval = ParseInterval(args);
  if (!interval.error.empty()) return Fail(kAbnormalStatus, interval.error);
  const bool in_child = interval.period >= kRunsInChildFrom;

  static const notify::Notifier notifier = notify::FromEnvironment();
  // Half the watchdog period between pings, as the service manager asks; none without one.
  const std::chrono::nanoseconds ping_every = notify::WatchdogFromEnvironment() / 2;
  const auto ping = [&] {
    if (ping_every > std::chrono::nanoseconds::zero()) notify::Send(notifier, "WATCHDOG=1");
  };
  SayStoppingOnTerminate(notifier);
  // Without the build option the watch has no socket, and every wait is a plain sleep.
  AddressWatch watch;
  if (options::kWatchAddresses) watch = StartAddressWatch();
  notify::Send(notifier, "READY=1");

  // Deadlines are whole periods after the start on the monotonic clock, so wall-clock changes
  // and the length of the runs neither shift the ticks nor pile them up.
  const Clock::time_point start = Clock::now();
  Clock::time_point tick = At(start, interval.period);
  for (;;) {
    // The wait needs next to none of the program's code: what start-up or the last tick touched
    // is given back, and the few pages the next tick uses come back from the page cache.
    if (in_child) mem::DropProgramPages();
    WaitUntil(tick, ping_every, notifier, watch);
    // A ping as the run begins and one as it ends: a run lies between two pings.
    ping();
    RunBegins(watch);
    const Clock::time_point began = Clock::now();
    const std::time_t when = std::time(nullptr);
    const RunOutcome outcome = in_child ? RunForked(Unforced) : Unforced();
    // Every tick ends here, in the daemon's own process, with the outcome of its run.
    if (!outcome.lost.empty()) log::Line(outcome.lost);
    notify::Send(notifier, "STATUS=" + StatusText(outcome, when));
    if (!outcome.fatal.empty()) return EndOf(outcome);
    ping();
    ForgetOutputErrors();
    // What the run freed goes back to the system before a whole period of waiting.
    malloc_trim(0);
    // A run that an address event started began before the tick: the tick keeps its time.
    tick = At(start, NextTick(interval.period, began - start));
  }
}

}  // namespace dynamicdns::cmd
