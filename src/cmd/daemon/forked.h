// One update run in a short-lived child process, so that the process that waits between runs
// never maps the network stack: the child loads it, runs, hands its outcome back and exits.
#pragma once

#include <chrono>
#include <functional>

#include "cmd/outcome.h"

namespace dynamicdns::cmd {

// What the daemon does while its run goes on in a child.
struct RunWatch {
  // Called every `ping_every` while the child runs (never when zero): the daemon waiting for its
  // run is not stuck, and tells its watchdog so however long the run takes.
  std::chrono::nanoseconds ping_every{};
  std::function<void()> ping;
  // A child still running after this long is killed, and its run lost.
  std::chrono::nanoseconds bound = std::chrono::nanoseconds::max();
};

// Runs run() in a child and returns the outcome it handed back over a pipe. The child writes to
// the same standard output and error, in the same order, as an in-process run would. A child
// that ends without handing back an outcome (killed by a signal, say, or past the bound) gives
// an outcome whose `lost` says how; so does a child that cannot be started. The child has
// SIGTERM's default action, and is killed by the kernel when the calling process ends. Once the
// child is reaped, the process group of a program it was running (proc::Run) is killed.
RunOutcome RunForked(const std::function<RunOutcome()>& run, const RunWatch& watch = {});

// Ends the child of the run in flight, if there is one, and reaps it: asked with SIGTERM, which
// a run holds while it rewrites the settings file in place, and killed when it has not ended
// within two seconds. Async-signal-safe: the daemon's SIGTERM handler calls it, so that no run
// goes on after the daemon has ended.
void EndForkedRun();

}  // namespace dynamicdns::cmd
