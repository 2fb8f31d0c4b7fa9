// One update run in a short-lived child process, so that the process that waits between runs
// never maps the network stack: the child loads it, runs, hands its outcome back and exits.
#pragma once

#include <functional>

#include "cmd/outcome.h"

namespace dynamicdns::cmd {

// Runs run() in a child and returns the outcome it handed back over a pipe. The child writes to
// the same standard output and error, in the same order, as an in-process run would. A child
// that ends without handing back an outcome (killed by a signal, say) gives an outcome whose
// `lost` says how; so does a child that cannot be started.
RunOutcome RunForked(const std::function<RunOutcome()>& run);

}  // namespace dynamicdns::cmd
