// The summary of a run that the daemon hands the service manager as its status text (STATUS=,
// shown by `systemctl status`): when the run was, and whether nothing changed, what was
// registered, or why registration or a lookup failed. Never the licence or the token.
#pragma once

#include <ctime>
#include <string>

#include "cmd/outcome.h"

namespace dynamicdns::cmd {

// "Last run YYYY/MM/DD HH:MM:SS: <what happened>", one line in local time, for a run that began
// at `when`.
std::string RunSummary(const RunOutcome& outcome, std::time_t when);

}  // namespace dynamicdns::cmd
