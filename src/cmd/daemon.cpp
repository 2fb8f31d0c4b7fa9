#include "cmd/daemon.h"

#include <malloc.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "cmd/interval.h"
#include "cmd/output.h"
#include "cmd/schedule.h"
#include "cmd/update.h"

namespace dynamicdns::cmd {

namespace {

// A write to standard output or error that failed (its reader went away, say) lost only that
// output: the streams forget the failure, so the next run's lines are written again.
void ForgetOutputErrors() {
  std::clearerr(stdout);
  std::clearerr(stderr);
  std::cout.clear();
  std::cerr.clear();
}

}  // namespace

int RunDaemon(const std::vector<std::string>& args) {
  const Interval interval = ParseInterval(args);
  if (!interval.error.empty()) return Fail(kAbnormalStatus, interval.error);

  // Deadlines are whole periods after the start on the monotonic clock, so wall-clock changes
  // and the length of the runs neither shift the ticks nor pile them up.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point tick = At(start, interval.period);
  for (;;) {
    std::this_thread::sleep_until(tick);
    const Clock::time_point began = Clock::now();
    const RunOutcome outcome = configDns(false);
    if (!outcome.fatal.empty()) return EndOf(outcome);
    ForgetOutputErrors();
    // What the run freed goes back to the system before a whole period of waiting.
    malloc_trim(0);
    tick = At(start, NextTick(interval.period, began - start));
  }
}

}  // namespace dynamicdns::cmd
