// The update decision and the two commands that drive it.
#pragma once

#include <string>
#include <vector>

#include "cmd/run_status.h"

namespace dynamicdns::cmd {

// One update run: reads the settings, checks them, looks up both addresses and registers them
// when forced or when they changed. Returns what the run came to.
RunOutcome configDns(bool force);

// Action of `update`: one forced run. Further words are ignored.
void RunUpdate(const std::vector<std::string>& args);

// Action of `daemon`: an unforced run every args[0] seconds, forever.
void RunDaemon(const std::vector<std::string>& args);

}  // namespace dynamicdns::cmd
