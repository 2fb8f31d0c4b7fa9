#include "cmd/daemon/daemon.h"

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "cmd/daemon/announcements.h"
#include "cmd/daemon/decide.h"
#include "cmd/daemon/forked.h"
#include "cmd/daemon/interval.h"
#include "cmd/daemon/pacing.h"
#include "cmd/daemon/run_limit.h"
#include "cmd/daemon/run_summary.h"
#include "cmd/daemon/schedule.h"
#include "cmd/daemon/watch.h"
#include "cmd/ipv4_source.h"
#include "cmd/ipv6_lookup.h"
#include "cmd/output.h"
#include "cmd/public_ipv4.h"
#include "cmd/update.h"
#include "options/options.h"
#include "options/runtime.h"
#include "platform/log/log.h"
#include "platform/mem/pages.h"
#include "platform/notify/heartbeat.h"
#include "platform/notify/notify.h"
#include "platform/proc/proc.h"
#include "platform/random/random.h"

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

using Clock = std::chrono::steady_clock;

// A write to standard output or error that failed (its reader went away, say) lost only that
// output: the streams forget the failure, so the next run's lines are written again.
void ForgetOutputErrors() {
  std::clearerr(stdout);
  std::clearerr(stderr);
  std::cout.clear();
  std::cerr.clear();
}

// The service manager to tell about readiness, runs, liveness and the end (a notifier without a
// socket when there is none); read by the SIGTERM handler, so it is set before the handler is
// installed and never changed afterwards.
const notify::Notifier* manager = nullptr;

extern "C" void OnTerminate(int) {
  // A run in flight in a child ends first: nothing registers or rewrites the settings once the
  // daemon has said it stops.
  EndForkedRun();
  // The ip utility of a run in this process, or one a killed child left behind, ends too.
  proc::EndRunningGroup();
  notify::Send(*manager, notify::kStopping);
  // SA_RESETHAND has put back the default action; the signal raised again is delivered when the
  // handler returns and ends the process as an unhandled SIGTERM does, mid-run or mid-wait.
  std::raise(SIGTERM);
}

// On SIGTERM the daemon ends its run and tells the service manager that it stops, then ends as
// an unhandled SIGTERM ends it.
void EndOnTerminate(const notify::Notifier& notifier) {
  manager = &notifier;
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

// Sleeps until `until`, waking every `ping_every` (when positive) to tell the watchdog that the
// daemon lives; the pings do not move `until`. Returns early, with false, when the address watch
// has a run due.
bool WaitUntil(Clock::time_point until, std::chrono::nanoseconds ping_every,
               const notify::Notifier& notifier, AddressWatch& addresses) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (ping_every <= std::chrono::nanoseconds::zero() || until - now <= ping_every) break;
    if (!SleepUntil(addresses, now + ping_every)) return false;
    notify::Send(notifier, notify::kWatchdog);
  }
  return SleepUntil(addresses, until);
}

// A run in this process blocks it in its requests: a thread of its own pings the watchdog
// meanwhile, for as long as a run can last, and falls silent when a run is stuck beyond that.
RunOutcome RunHere(const notify::Notifier& notifier, const RunWatch& watch,
                   const std::function<RunOutcome()>& run) {
  const notify::Heartbeat heartbeat(notifier, watch.ping_every, watch.bound);
  return run();
}

}  // namespace

int RunDaemon(const std::vector<std::string>& args) {
  const Interval interval = ParseInterval(args);
  if (!interval.error.empty()) return Fail(kAbnormalExitStatus, interval.error);
  if (const auto error = options::TakeEnvironment()) return Fail(kAbnormalExitStatus, *error);
  const bool in_child = interval.period >= kRunsInChildFrom;

  static const notify::Notifier notifier = notify::FromEnvironment();
  // Half the watchdog period between pings, as the service manager asks; none without one.
  const std::chrono::nanoseconds ping_every = notify::WatchdogFromEnvironment() / 2;
  const auto ping = [&] {
    if (ping_every > std::chrono::nanoseconds::zero()) notify::Send(notifier, notify::kWatchdog);
  };
  // While a run goes on in a child, the daemon pings and ends a run that outlasts any run's
  // limits.
  const RunWatch watch{.ping_every = ping_every, .ping = ping, .bound = LongestRun()};
  proc::ShareRunningGroup();
  EndOnTerminate(notifier);
  // Without the build option the address watch has no socket, and every wait is a plain sleep.
  AddressWatch addresses;
  if (options::WatchAddresses()) {
    addresses = StartAddressWatch(interval.period);
    addresses.announcements = ListenForGateway();
  }
  notify::Send(notifier, notify::kReady);
  // Values in force that are not the build's are said once, so that the service manager shows
  // what this daemon does.
  if (const std::string changed = options::FromEnvironmentText(); !changed.empty()) {
    notify::Send(notifier, notify::Status(changed));
  }

  // Deadlines are waits after the moment the last run was due on the monotonic clock, so
  // wall-clock changes and the length of the runs neither shift the ticks nor pile them up;
  // without spread, backoff or Retry-After they fall at whole periods after the start.
  const Timing timing{interval.period, static_cast<int>(options::SpreadPercent()),
                      std::chrono::seconds(options::RetryCap())};
  random::Source random_bits = random::Seeded();
  Pacing pacing;
  Clock::time_point due = At(Clock::now(), NextRun(timing, {.random = random::Next(random_bits)}));
  // A daemon that meets a fatal failure lives at least until its first tick, as it would without
  // address events: restarted after each end, it then starts no more often than its period
  // allows, and a service manager's start limit holds as the unit counts it.
  const Clock::time_point first_tick = due;
  // Whether the IPv4 lookups are failing: the log hears when that changes, not at every run.
  bool ipv4_failing = false;
  // Why no IPv6 address qualifies, as last said; empty while one does.
  std::string ipv6_failing;
  // The network as last named, when the gateway is asked: the log hears when it changes.
  ip::Network network = ip::Network::None;
  // The service manager's text for the last run, and whether it has heard since that a decision
  // held address events back: said once for each wait.
  std::string status;
  bool held_back_said = false;
  const auto say_held_back = [&](EventReason reason) {
    if (held_back_said) return;
    held_back_said = true;
    notify::Send(notifier, notify::Status(status + std::string(EventsWaitText(reason))));
  };
  addresses.held_back = say_held_back;
  for (;;) {
    // The wait needs next to none of the program's code: what start-up or the last tick touched
    // is given back, and the few pages the next tick uses come back from the page cache.
    if (in_child) mem::DropProgramPages();
    const bool ticked = WaitUntil(due, ping_every, notifier, addresses);
    // The registration service asked for time: the run at `due`, not before, sees what the
    // address events told.
    if (!ticked) {
      const EventDecision run = DecideEventRun(
          {.now = Clock::now(), .registration_busy_until = pacing.registration_busy_until});
      if (run.kind == EventDecision::Kind::Drop) {
        RunBegins(addresses, false);
        say_held_back(run.reason);
        continue;
      }
    }
    // A ping as the run begins, pings while it goes on, and one as it ends.
    ping();
    RunBegins(addresses, !ticked);
    const Clock::time_point began = Clock::now();
    const std::time_t when = std::time(nullptr);
    const std::vector<bool> skipped_echo = SkippedEchoServices(pacing, began);
    const auto unforced = [&skipped_echo] { return configDns(false, skipped_echo); };
    const RunOutcome outcome =
        in_child ? RunForked(unforced, watch) : RunHere(notifier, watch, unforced);
    // Every tick ends here, in the daemon's own process, with the outcome of its run.
    if (!outcome.lost.empty()) log::Line(outcome.lost);
    if (const auto line = LookupChange(outcome, ipv4_failing)) log::Line(*line);
    if (const auto line = IPv6LookupChange(outcome, ipv6_failing)) log::Line(*line);
    if (const auto line = NetworkChange(outcome, network)) LogNetworkLine(*line);
    TakeInRun(pacing, outcome);
    // While the daemon backs off from the registration service, address events start no run:
    // the next scheduled one, which the backoff times, sees what they told.
    addresses.backing_off = BacksOff(timing, pacing);
    const NextWait wait = DecideNextWait(
        timing, pacing,
        {.due = due, .began = began, .ticked = ticked, .random = random::Next(random_bits)});
    // The status names the run that comes next: after an event's run, the tick it kept.
    status = RunSummary(outcome, when) +
             WaitText(pacing, timing, wait.due, Clock::now(), std::time(nullptr));
    held_back_said = false;
    notify::Send(notifier, notify::Status(status));
    if (!outcome.fatal.empty()) {
      // Said at once; the end waits for the first tick.
      const int exit_status = FailIfFatal(outcome);
      AddressWatch no_events;
      WaitUntil(first_tick, ping_every, notifier, no_events);
      return exit_status;
    }
    ping();
    ForgetOutputErrors();
    // What the run freed goes back to the system before a whole period of waiting.
    malloc_trim(0);
    due = wait.due;
  }
}

}  // namespace dynamicdns::cmd
