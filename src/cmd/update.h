// The update decision and the two commands that drive it.
#pragma once

#include <string>
#include <vector>

namespace dynamicdns::cmd {

// One update run: reads the settings, checks them, looks up both addresses and registers them
// when forced or when they changed.
void configDns(bool force);

// Action of `update`: one forced run. Further words are ignored.
void RunUpdate(const std::vector<std::string>& args);

// Action of `daemon`: an unforced run every args[0] seconds, forever.
void RunDaemon(const std::vector<std::string>& args);

}  // namespace dynamicdns::cmd
