// The kernel's interface-address events over rtnetlink: a socket that hears every IPv4 and IPv6
// address that appears, changes or goes; the list of the addresses there are now; and the
// decoding of the messages both bring.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/fd/fd.h"

namespace dynamicdns::netlink {

// One address as an RTM_NEWADDR or RTM_DELADDR message tells it.
struct AddressMessage {
  bool deleted = false;     // RTM_DELADDR: the address went
  std::uint8_t family = 0;  // AF_INET or AF_INET6
  std::uint8_t prefixlen = 0;
  std::uint8_t scope = 0;   // RT_SCOPE_*; RT_SCOPE_UNIVERSE (0) is what `ip` shows as "global"
  std::uint32_t flags = 0;  // IFA_F_*, from the 32-bit IFA_FLAGS when the message has it
  std::uint32_t ifindex = 0;
  // IFA_LOCAL, else IFA_ADDRESS (the `local` that `ip` shows); 4 bytes used for IPv4.
  std::array<std::uint8_t, 16> address{};
  bool preferred_ended = false;  // IFA_CACHEINFO gives a preferred lifetime of 0

  bool operator==(const AddressMessage&) const = default;
};

// What one datagram held.
struct Decoded {
  std::vector<AddressMessage> addresses;  // in the datagram's order
  bool done = false;                      // NLMSG_DONE: the end of a list of addresses
  // An NLMSG_ERROR's error number, 0 when none: the negated 32-bit field, which any value of
  // that field fits.
  std::int64_t error_number = 0;
};

// Decodes one datagram. Messages of other types or families, and address messages whose
// address is missing or of the wrong size, are skipped; a length that runs past the end of
// the datagram ends decoding there.
Decoded DecodeAddressMessages(std::span<const std::uint8_t> bytes);

// The socket that hears the events (non-blocking, close-on-exec), or why there is none:
// "socket: <reason>" or "bind: <reason>".
struct Opened {
  fd::Fd socket;
  std::string error;
};
Opened OpenAddressEvents();

// Room for the largest datagram the kernel sends a reader with a buffer this large.
inline constexpr std::size_t kDatagramSize = 16384;

// One attempt to read a datagram without waiting.
struct Received {
  enum class Kind {
    Datagram,  // `size` bytes in the buffer
    Empty,     // nothing is waiting
    Overrun,   // the socket's buffer ran over and events were lost (ENOBUFS), or a datagram did
               // not fit the buffer
    Dropped,   // a datagram that another process sent, not the kernel: read and thrown away
    Failed,    // the socket cannot be read: `error`
  };
  Kind kind = Kind::Empty;
  std::size_t size = 0;
  std::string error;  // "recv: <reason>"
};
Received Receive(int socket, std::span<std::uint8_t> buffer);

// The addresses there are now, asked on a socket of its own and waited for at most `limit`;
// nothing when the kernel could not be asked, did not answer in time or has more than `most`.
// Datagrams from anyone but the kernel are dropped, as Receive drops them.
std::optional<std::vector<AddressMessage>> ListAddresses(std::chrono::milliseconds limit,
                                                         std::size_t most);

}  // namespace dynamicdns::netlink
