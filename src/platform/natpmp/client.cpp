#include "platform/natpmp/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/deadline/deadline.h"

namespace dynamicdns::natpmp {
namespace {

using Clock = std::chrono::steady_clock;

// RFC 6886 section 3.1: the first resend after 250 ms, each wait after it twice as long.
constexpr std::chrono::milliseconds kFirstWait{250};

// Larger than any answer: a longer datagram is read whole (MSG_TRUNC tells its size) and refused.
constexpr std::size_t kReadSize = 64;

std::string Reason(const char* call, int error) {
  return std::string(call) + ": " + std::strerror(error);
}

sockaddr_in SocketAddress(std::array<std::uint8_t, 4> address, std::uint16_t port) {
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(port);
  std::memcpy(&socket_address.sin_addr, address.data(), address.size());
  return socket_address;
}

ip_mreqn Membership(std::uint32_t ifindex) {
  ip_mreqn group{};
  std::memcpy(&group.imr_multiaddr, kAnnounceGroup.data(), kAnnounceGroup.size());
  group.imr_ifindex = static_cast<int>(ifindex);
  return group;
}

bool SameAddress(const sockaddr_in& from, std::array<std::uint8_t, 4> address) {
  return std::memcmp(&from.sin_addr, address.data(), address.size()) == 0;
}

// Reads one datagram without waiting. What it is, when it came from `address` (and `port`, unless
// 0) and fits the buffer; the errno of a failed read in `error`.
struct Datagram {
  bool read = false;
  int error = 0;
  std::optional<Reply> reply;
  bool pcp_announce = false;
};
Datagram ReadOne(int socket, std::array<std::uint8_t, 4> address, std::uint16_t port) {
  std::array<std::uint8_t, kReadSize> buffer;
  sockaddr_in from{};
  socklen_t from_size = sizeof(from);
  const ssize_t size = ::recvfrom(socket, buffer.data(), buffer.size(), MSG_TRUNC,
                                  reinterpret_cast<sockaddr*>(&from), &from_size);
  Datagram datagram;
  if (size < 0) {
    datagram.error = errno;
    return datagram;
  }
  datagram.read = true;
  if (from.sin_family != AF_INET || !SameAddress(from, address)) return datagram;
  if (port != 0 && ntohs(from.sin_port) != port) return datagram;
  if (static_cast<std::size_t>(size) > buffer.size()) return datagram;
  const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(size));
  datagram.reply = DecodeAddressReply(bytes);
  datagram.pcp_announce = IsPcpAnnounce(bytes);
  return datagram;
}

}  // namespace

Asked AskExternalAddress(std::array<std::uint8_t, 4> gateway, std::uint16_t port,
                         std::chrono::milliseconds bound) {
  Asked asked;
  fd::Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) {
    asked.kind = Asked::Kind::Failed;
    asked.error = Reason("socket", errno);
    return asked;
  }
  // The gateway is the next hop: a request that a router would forward is not for it.
  const int one_hop = 1;
  ::setsockopt(socket.Get(), IPPROTO_IP, IP_TTL, &one_hop, sizeof(one_hop));
  // Connected, the socket takes datagrams from the gateway's address and port only, and hears
  // of an ICMP port unreachable; ReadOne checks the sender again all the same.
  const sockaddr_in to = SocketAddress(gateway, port);
  if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
    asked.kind = Asked::Kind::Failed;
    asked.error = Reason("connect", errno);
    return asked;
  }
  const Clock::time_point end = Clock::now() + bound;
  Clock::time_point resend = Clock::now();
  std::chrono::milliseconds wait = kFirstWait;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= end) return asked;
    if (now >= resend) {
      if (::send(socket.Get(), kAddressRequest.data(), kAddressRequest.size(), 0) < 0 &&
          errno != ECONNREFUSED && errno != EAGAIN && errno != EINTR) {
        asked.kind = Asked::Kind::Failed;
        asked.error = Reason("send", errno);
        return asked;
      }
      resend = now + wait;
      wait *= 2;
    }
    pollfd readable{socket.Get(), POLLIN, 0};
    if (::poll(&readable, 1, deadline::PollTimeout(std::min(resend, end))) <= 0) continue;
    for (;;) {
      const Datagram datagram = ReadOne(socket.Get(), gateway, port);
      if (datagram.error == ECONNREFUSED) {
        asked.kind = Asked::Kind::Refused;
        return asked;
      }
      if (!datagram.read) break;
      if (datagram.reply) {
        asked.kind = Asked::Kind::Answered;
        asked.reply = *datagram.reply;
        return asked;
      }
    }
  }
}

Listening ListenForAnnouncements(std::uint16_t port) {
  Listening listening;
  fd::Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) {
    listening.error = Reason("socket", errno);
    return listening;
  }
  const int on = 1;
  ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  const sockaddr_in any = SocketAddress(kAnnounceGroup, port);
  if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) {
    listening.error = Reason("bind", errno);
    return listening;
  }
  // The group's datagrams are taken from every interface, joined there or not, so a gateway
  // whose route appears after the socket was opened is heard. The kernel's default, set so that
  // nothing here rests on it.
  ::setsockopt(socket.Get(), IPPROTO_IP, IP_MULTICAST_ALL, &on, sizeof(on));
  listening.socket = std::move(socket);
  return listening;
}

std::string JoinAnnouncements(int socket, std::uint32_t ifindex) {
  const ip_mreqn group = Membership(ifindex);
  if (::setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)) != 0) {
    return Reason("IP_ADD_MEMBERSHIP", errno);
  }
  return {};
}

std::string LeaveAnnouncements(int socket, std::uint32_t ifindex) {
  const ip_mreqn group = Membership(ifindex);
  if (::setsockopt(socket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &group, sizeof(group)) != 0) {
    return Reason("IP_DROP_MEMBERSHIP", errno);
  }
  return {};
}

Announced ReadAnnouncement(int socket, std::array<std::uint8_t, 4> gateway) {
  const Datagram datagram = ReadOne(socket, gateway, 0);
  return {.read = datagram.read, .taken = datagram.reply.has_value() || datagram.pcp_announce};
}

}  // namespace dynamicdns::natpmp
