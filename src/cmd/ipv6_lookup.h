// What the log says about a run's IPv6 lookup: that no address of the interface qualifies, and
// why, when that starts or its reason changes; that one does again, when it ends.
#pragma once

#include <optional>
#include <string>

#include "cmd/outcome.h"

namespace dynamicdns::cmd {

// The log line about the run's IPv6 lookup, when there is one to write. `failing` holds why the
// lookups found nothing as last said (empty while they find an address) and is brought up to
// date; a run that made no lookup for an enabled IPv6 leaves it as it is.
std::optional<std::string> IPv6LookupChange(const RunOutcome& outcome, std::string& failing);

}  // namespace dynamicdns::cmd
