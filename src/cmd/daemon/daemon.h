// The `daemon` command: an unforced update run on every tick of a periodic timer.
#pragma once

#include <string>
#include <vector>

namespace dynamicdns::cmd {

// Action of `daemon`: an unforced run every args[0] seconds. Returns only when the interval is
// unusable (status 2, with the reason on standard error) or a run hits the fatal path.
int RunDaemon(const std::vector<std::string>& args);

}  // namespace dynamicdns::cmd
