/*
 * Talks rtnetlink in two ways that share one decoder. OpenAddressEvents subscribes a non-blocking
 * socket to address changes, Receive takes one datagram from it per call, and
 * DecodeAddressMessages turns such bytes into address messages. ListAddresses runs a whole
 * exchange by itself: it sends a dump request on a private blocking socket and gathers replies
 * until the end marker or the deadline. Both readers go through ReceiveFrom, so the sender is
 * judged in one place.
 */
#include "platform/netlink/netlink.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dynamicdns::netlink {
namespace {

constexpr std::size_t kMessageHeader = sizeof(nlmsghdr);
constexpr std::size_t kAddressHeader = sizeof(ifaddrmsg);
constexpr std::size_t kAttributeHeader = sizeof(rtattr);

// Rounds up to the 4-byte boundary at which netlink starts each message and attribute: 5 gives 8,
// and 8 stays 8.
constexpr std::size_t Aligned(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

// The kernel aligns its messages, but a datagram is only bytes: every field is copied out.
template <typename T>
T Read(std::span<const std::uint8_t> bytes) {
  // The caller must have checked that `bytes` holds at least sizeof(T) bytes; nothing is checked
  // here.
  T value{};
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// The address message in `body` (the bytes after the message header), or nothing when it is of
// another family or lacks a usable address.
std::optional<AddressMessage> DecodeAddress(bool deleted, std::span<const std::uint8_t> body) {
  if (body.size() < kAddressHeader) return std::nullopt;
  const auto header = Read<ifaddrmsg>(body);
  std::size_t size = 0;
  if (header.ifa_family == AF_INET) size = 4;
  if (header.ifa_family == AF_INET6) size = 16;
  // A size still 0 means neither IPv4 nor IPv6, so this is also the family filter.
  if (size == 0) return std::nullopt;
  AddressMessage message;
  message.deleted = deleted;
  message.family = header.ifa_family;
  message.prefixlen = header.ifa_prefixlen;
  message.scope = header.ifa_scope;
  message.flags = header.ifa_flags;
  message.ifindex = header.ifa_index;
  // Both are remembered until the loop ends, because the choice must not depend on attribute
  // order. On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL is our own.
  std::optional<std::span<const std::uint8_t>> local;
  std::optional<std::span<const std::uint8_t>> address;
  std::span<const std::uint8_t> rest = body.subspan(std::min(Aligned(kAddressHeader), body.size()));
  while (rest.size() >= kAttributeHeader) {
    const auto attribute = Read<rtattr>(rest);
    // The length includes the attribute's own 4-byte header. A smaller one would make the
    // subtraction below wrap, and a length of 0 would never move the loop forward.
    if (attribute.rta_len < kAttributeHeader || attribute.rta_len > rest.size()) break;
    const std::span<const std::uint8_t> data =
        rest.subspan(kAttributeHeader, attribute.rta_len - kAttributeHeader);
    switch (attribute.rta_type) {
      case IFA_LOCAL:
        local = data;
        break;
      case IFA_ADDRESS:
        address = data;
        break;
      case IFA_FLAGS:
        // The header's flags field has only 8 bits, so higher flags can come only from here.
        if (data.size() >= sizeof(std::uint32_t)) message.flags = Read<std::uint32_t>(data);
        break;
      case IFA_CACHEINFO:
        if (data.size() >= sizeof(ifa_cacheinfo)) {
          message.preferred_ended = Read<ifa_cacheinfo>(data).ifa_prefered == 0;
        }
        break;
      default:
        break;
    }
    // The last attribute may lack its padding: with 7 bytes left and a length of 7, Aligned gives
    // 8, and the minimum keeps subspan within range.
    rest = rest.subspan(std::min(Aligned(attribute.rta_len), rest.size()));
  }
  const std::optional<std::span<const std::uint8_t>> chosen = local ? local : address;
  // A local address of the wrong size rejects the message; IFA_ADDRESS does not stand in for it.
  // The check also bounds the copy below, which for IPv4 leaves the last 12 bytes zero, so that
  // equal addresses compare equal.
  if (!chosen || chosen->size() != size) return std::nullopt;
  std::memcpy(message.address.data(), chosen->data(), size);
  return message;
}

std::string Reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// recv(2) that also tells whether the kernel sent the datagram. Any process may send to a
// netlink socket's port; only the kernel's port id is 0, and the kernel sets the sender, so a
// datagram from another process cannot pass for one of the kernel's.
struct FromWhom {
  ssize_t got = -1;
  bool kernel = false;
};
FromWhom ReceiveFrom(int socket, std::span<std::uint8_t> buffer, int flags) {
  sockaddr_nl sender{};
  socklen_t size = sizeof sender;
  FromWhom result;
  result.got = ::recvfrom(socket, buffer.data(), buffer.size(), flags,
                          reinterpret_cast<sockaddr*>(&sender), &size);
  // After a failed call `sender` is still zeroed, so its family does not match and `kernel` is
  // false. Nothing here changes errno, which the callers read next.
  result.kernel = size >= sizeof sender && sender.nl_family == AF_NETLINK && sender.nl_pid == 0;
  return result;
}

}  // namespace

Decoded DecodeAddressMessages(std::span<const std::uint8_t> bytes) {
  Decoded decoded;
  while (bytes.size() >= kMessageHeader) {
    const auto header = Read<nlmsghdr>(bytes);
    // A bad length leaves no way to find the next message; what was decoded before it is kept.
    if (header.nlmsg_len < kMessageHeader || header.nlmsg_len > bytes.size()) break;
    const std::span<const std::uint8_t> body =
        bytes.subspan(kMessageHeader, header.nlmsg_len - kMessageHeader);
    switch (header.nlmsg_type) {
      case RTM_NEWADDR:
      case RTM_DELADDR:
        if (auto message = DecodeAddress(header.nlmsg_type == RTM_DELADDR, body)) {
          decoded.addresses.push_back(*message);
        }
        break;
      case NLMSG_DONE:
        decoded.done = true;
        break;
      case NLMSG_ERROR:
        // The kernel sends the error number negated; 0 acknowledges a request.
        if (body.size() >= sizeof(std::int32_t)) {
          // Widened before it is negated, since the lowest 32-bit value has no positive 32-bit
          // counterpart.
          decoded.error_number = -static_cast<std::int64_t>(Read<std::int32_t>(body));
        }
        break;
      default:
        break;
    }
    bytes = bytes.subspan(std::min(Aligned(header.nlmsg_len), bytes.size()));
  }
  return decoded;
}

Opened OpenAddressEvents() {
  Opened opened;
  fd::Fd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!socket) {
    opened.error = Reason("socket", errno);
    return opened;
  }
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  // These groups are what makes the kernel send events here unasked. The port id stays 0, which
  // lets the kernel choose a free one.
  local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    opened.error = Reason("bind", errno);
    return opened;
  }
  // Handed over only once bound, so a result with an error carries no socket.
  opened.socket = std::move(socket);
  return opened;
}

Received Receive(int socket, std::span<std::uint8_t> buffer) {
  Received received;
  for (;;) {
    // MSG_TRUNC: the datagram's full length comes back, so one too large for the buffer shows.
    const FromWhom from = ReceiveFrom(socket, buffer, MSG_DONTWAIT | MSG_TRUNC);
    const ssize_t got = from.got;
    // Tested before the size, so an oversized datagram from another process counts as Dropped and
    // not as lost kernel events.
    if (got >= 0 && !from.kernel) {
      received.kind = Received::Kind::Dropped;
      return received;
    }
    if (got >= 0) {
      if (static_cast<std::size_t>(got) > buffer.size()) {
        received.kind = Received::Kind::Overrun;
        return received;
      }
      received.kind = Received::Kind::Datagram;
      received.size = static_cast<std::size_t>(got);
      return received;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      received.kind = Received::Kind::Empty;
    } else if (errno == ENOBUFS) {
      received.kind = Received::Kind::Overrun;
    } else {
      received.kind = Received::Kind::Failed;
      received.error = Reason("recv", errno);
    }
    return received;
  }
}

std::optional<std::vector<AddressMessage>> ListAddresses(std::chrono::milliseconds limit,
                                                         std::size_t most) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so interrupted waits and dropped datagrams use up the same limit instead of
  // restarting it.
  const Clock::time_point deadline = Clock::now() + limit;
  const fd::Fd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!socket) return std::nullopt;
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  // The 16-byte header and the 8-byte body follow each other without a gap, 24 bytes in all.
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifa_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.Get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> buffer(kDatagramSize);
  std::vector<AddressMessage> addresses;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // Must come before the timeout is set: a zero SO_RCVTIMEO means wait without end, and less
    // than a microsecond left already rounds down to zero.
    if (left <= std::chrono::microseconds::zero()) return std::nullopt;
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(left.count() / 1000000);
    wait.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
    if (::setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
      return std::nullopt;
    }
    const FromWhom from = ReceiveFrom(socket.Get(), buffer, MSG_TRUNC);
    const ssize_t got = from.got;
    if (got < 0 && errno == EINTR) continue;
    if (got >= 0 && !from.kernel) continue;
    // A wait that timed out ends here too, as got is -1 then. A truncated datagram gives up the
    // whole list, because a partial one is never returned.
    if (got <= 0 || static_cast<std::size_t>(got) > buffer.size()) return std::nullopt;
    Decoded decoded = DecodeAddressMessages({buffer.data(), static_cast<std::size_t>(got)});
    if (decoded.error_number != 0) return std::nullopt;
    // `addresses` never holds more than `most`, so the subtraction cannot wrap. With most 100 and
    // 98 held, a datagram of 3 is refused.
    if (decoded.addresses.size() > most - addresses.size()) return std::nullopt;
    addresses.insert(addresses.end(), decoded.addresses.begin(), decoded.addresses.end());
    // Checked after the insert, so addresses sharing a datagram with the end marker are kept.
    if (decoded.done) return addresses;
  }
}

}  // namespace dynamicdns::netlink
