#include "cmd/daemon.h"

#include <malloc.h>

#include <thread>

#include "cmd/forked.h"
#include "cmd/interval.h"
#include "cmd/output.h"
#include "cmd/schedule.h"
#include "cmd/update.h"
#include "platform/log/log.h"
#include "platform/mem/pages.h"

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

RunOutcome unforced() { return configDns(false); }

}  // namespace

int RunDaemon(const std::vector<std::string>& args) {
  const Interval interval = ParseInterval(args);
  if (!interval.error.empty()) return Fail(kAbnormalStatus, interval.error);
  const bool in_child = interval.period >= kRunsInChildFrom;

  // Deadlines are whole periods after the start on the monotonic clock, so wall-clock changes
  // and the length of the runs neither shift the ticks nor pile them up.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point tick = At(start, interval.period);
  for (;;) {
    // The wait needs next to none of the program's code: what start-up or the last tick touched
    // is given back, and the few pages the next tick uses come back from the page cache.
    if (in_child) mem::DropProgramPages();
    std::this_thread::sleep_until(tick);
    const Clock::time_point began = Clock::now();
    const RunOutcome outcome = in_child ? RunForked(unforced) : unforced();
    // Every tick ends here, in the daemon's own process, with the outcome of its run.
    if (!outcome.lost.empty()) log::Line(outcome.lost);
    if (!outcome.fatal.empty()) return EndOf(outcome);
    // What the run freed goes back to the system before a whole period of waiting.
    malloc_trim(0);
    tick = At(start, NextTick(interval.period, began - start));
  }
}

}  // namespace dynamicdns::cmd
