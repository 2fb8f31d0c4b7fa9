// Where a run takes its public IPv4 address from (DYNAMICDNS_IPV4_SOURCE): the echo services
// alone ("echo"), the echo services with the gateway asked too so that the network is named
// ("both"), or the gateway's answer when it is a public address, else the echo services
// ("gateway"); and the log line that names the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/outcome.h"
#include "platform/log/log.h"
#include "tools/ip/gateway.h"
#include "tools/ip/ip.h"

namespace dynamicdns::cmd {

inline constexpr std::string_view kSourceEcho = "echo";
inline constexpr std::string_view kSourceBoth = "both";
inline constexpr std::string_view kSourceGateway = "gateway";

// The run's IPv4 lookup from `source`, the echo services marked in `skipped` left out. With the
// gateway asked, the network it tells goes into `outcome` (network, network_detail).
ip::Lookup Ipv4FromSource(std::string_view source, const std::vector<bool>& skipped,
                          RunOutcome& outcome);

// The same from the source in force.
ip::Lookup Ipv4ForRun(const std::vector<bool>& skipped, RunOutcome& outcome);

// The network's short name, as the daemon's status shows it: "one NAT", "carrier-grade NAT", ...
std::string_view NetworkName(ip::Network network);

// The log line that names a run's network and its priority (a warning where a record of the
// address cannot reach the host), when the run named one other than `last`, which is brought up
// to date. A run that did not ask the gateway leaves it as it is.
struct NetworkLine {
  log::Priority priority;
  std::string text;
};
std::optional<NetworkLine> NetworkChange(const RunOutcome& outcome, ip::Network& last);

// Writes the line, stamped, under its priority.
void LogNetworkLine(const NetworkLine& line);

}  // namespace dynamicdns::cmd
