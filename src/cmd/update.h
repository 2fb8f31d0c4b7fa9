// The update decision (configDns) and the `update` command that drives it once.
#pragma once

#include <string>
#include <vector>

#include "cmd/outcome.h"

namespace dynamicdns::cmd {

// One update run: reads the settings, checks them, looks up both addresses and registers them
// when forced or when they changed. Prints its status line or echoes the service's reply, and
// tells what it did. A fatal error is returned in the outcome, not printed (see EndOf). The echo
// services marked in `skipped_echo` (by place in the chain; they asked for time) are not asked.
RunOutcome configDns(bool force, const std::vector<bool>& skipped_echo = {});

// The exit status a run ends the process with: 0, or the fatal path's status after its log line.
int EndOf(const RunOutcome& outcome);

// Action of `update`: one forced run. Further words are ignored.
int RunUpdate(const std::vector<std::string>& args);

}  // namespace dynamicdns::cmd
