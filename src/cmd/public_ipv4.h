// The public IPv4 address as the update decision takes it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cmd/outcome.h"
#include "tools/ip/ip.h"

namespace dynamicdns::cmd {

// The lookup of the echo services, those marked in `skipped` (by place in the chain) left out:
// its address is the first usable one, or the empty text (a failed lookup). Each reply passed
// over because its address text is not one IPv4 address gets one log line.
ip::Lookup PublicIPv4(const std::vector<bool>& skipped = {});

// The log line about a run's IPv4 lookup, when there is one to write: that the lookup failed and
// why, when it fails and was not failing before; that it works again, when it finds an address
// after failing. `failing` says whether the lookups were failing and is brought up to date; a
// run that made no lookup for an enabled IPv4 (it stopped before, or the family is disabled)
// leaves it as it is.
std::optional<std::string> LookupChange(const RunOutcome& outcome, bool& failing);

// The log line's text for a passed-over reply: the service and the address text, quoted so that
// any byte stays visible, and shortened when it is long.
std::string IgnoredReplyText(const ip::Rejected& rejected);

}  // namespace dynamicdns::cmd
