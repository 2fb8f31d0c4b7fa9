// The gateway's NAT-PMP announcements of a new external address (multicast to 224.0.0.1 port
// 5350), and the PCP announcement of its start, which a watching daemon takes as it takes an
// address event: a run soon after, with the same floor. Nothing announced is ever registered;
// the run asks again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/fd/fd.h"

namespace dynamicdns::cmd {

// The socket that hears the announcements, and the interface where it is a member of the group:
// that of the default route, followed as the route comes, goes or moves. The socket hears the
// group on every interface all the same, so a route that appears late loses no announcement.
struct GatewayAnnouncements {
  fd::Fd socket;                                                  // none: nothing is heard
  std::uint32_t joined = 0;                                       // the interface's index, or 0
  std::optional<std::chrono::steady_clock::time_point> followed;  // the last change of membership
};

// The announcements, for a daemon whose IPv4 source asks the gateway; none for the echo services
// alone. When the socket cannot be opened, says so in one line on standard error and returns
// none; when there is no default route yet, says in one line that they wait for one.
GatewayAnnouncements ListenForGateway();

// Reads the announcements waiting on the socket; true when one of them is well-formed and came
// from the default gateway as the routing table names it now. The membership follows the route
// first.
bool TakeAnnouncements(GatewayAnnouncements& announcements);

}  // namespace dynamicdns::cmd
