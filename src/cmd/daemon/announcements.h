// The gateway's NAT-PMP announcements of a new external address (multicast to 224.0.0.1 port
// 5350), which a watching daemon takes as it takes an address event: a run soon after, with the
// same floor. The announced address itself is never registered; the run asks again.
#pragma once

#include "platform/fd/fd.h"

namespace dynamicdns::cmd {

// The socket that hears the announcements, for a daemon whose IPv4 source asks the gateway;
// none for the echo services alone. When it cannot be opened, says so in one line on standard
// error and returns none.
fd::Fd ListenForGateway();

// Reads the announcements waiting on the socket; true when one of them is well-formed and came
// from the default gateway as the routing table names it now.
bool TakeAnnouncements(int socket);

}  // namespace dynamicdns::cmd
