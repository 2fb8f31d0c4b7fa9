// Asking a NAT-PMP gateway for its external address (RFC 6886 section 3.2): the request sent
// again on the RFC's schedule, 250 ms after the first and each wait twice the one before, but
// all of it within a bound the caller gives.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "platform/fd/fd.h"
#include "platform/natpmp/natpmp.h"

namespace dynamicdns::natpmp {

struct Asked {
  enum class Kind {
    Answered,  // `reply` is the gateway's answer; its result may still be a failure
    Refused,   // the gateway's host said nothing listens on the port (ICMP port unreachable)
    Silent,    // no well-formed answer came from the gateway's address and port within the bound
    Failed,    // the request could not be sent: `error`
  };
  Kind kind = Kind::Silent;
  Reply reply;
  std::string error;  // "<call>: <reason>"
};

// Asks `gateway` (an IPv4 address in network order) on `port` from a socket of its own, with a
// time to live of 1 so that the request never leaves the link. Only a datagram from the
// gateway's address and port that DecodeAddressReply takes is an answer; anything else is
// dropped and the wait goes on, up to `bound` after the first request.
Asked AskExternalAddress(std::array<std::uint8_t, 4> gateway, std::uint16_t port,
                         std::chrono::milliseconds bound);

// The socket that hears the gateways' announcements on kAnnouncePort of kAnnounceGroup
// (non-blocking, close-on-exec, the port shared with any other listener), or why there is none:
// "<call>: <reason>". It needs no route and no membership of its own: the host is a member of
// the all-hosts group on every interface, and the socket takes the group's datagrams from any of
// them, joined there or not.
struct Listening {
  fd::Fd socket;
  std::string error;
};
Listening ListenForAnnouncements(std::uint16_t port = kAnnouncePort);

// Makes the socket a member of kAnnounceGroup on the interface of index `ifindex`, or ends that
// membership; empty when done, else "<call>: <reason>".
std::string JoinAnnouncements(int socket, std::uint32_t ifindex);
std::string LeaveAnnouncements(int socket, std::uint32_t ifindex);

// One announcement waiting on the socket, read without waiting. `taken` when it came from
// `gateway`'s address and is well-formed: NAT-PMP's answer to the address request (which a
// gateway sends when its address changes), or PCP's ANNOUNCE (which it sends when it starts).
struct Announced {
  bool read = false;  // a datagram was read (and, if not taken, dropped)
  bool taken = false;
};
Announced ReadAnnouncement(int socket, std::array<std::uint8_t, 4> gateway);

}  // namespace dynamicdns::natpmp
