#include "platform/netlink/netlink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "netlink_messages.h"

namespace dynamicdns::netlink {
namespace {

using testing_support::Attribute;
using testing_support::Bytes;
using testing_support::Datagram;
using testing_support::IPv4;
using testing_support::IPv4Array;
using testing_support::IPv6;
using testing_support::IPv6Array;
using testing_support::MessageOf;

TEST(NetlinkDecodeTest, TakesEachFieldOfTheAddressMessages) {
  const Bytes v6 = IPv6("2001:db8::1");
  const Bytes v4 = IPv4("192.0.2.7");
  const Bytes peer = IPv4("192.0.2.1");
  ifa_cacheinfo current{1800, 3600, 0, 0};
  ifa_cacheinfo ended{0, 3600, 0, 0};
  const std::uint32_t wide_flags = IFA_F_MANAGETEMPADDR | IFA_F_NOPREFIXROUTE;
  const struct {
    const char* name;
    Bytes message;
    AddressMessage want;
  } cases[] = {
      {"IPv6 address, flags beyond 8 bits in IFA_FLAGS",
       MessageOf(RTM_NEWADDR, AF_INET6, 64, IFA_F_TENTATIVE, RT_SCOPE_UNIVERSE, 3,
                 {Attribute(IFA_ADDRESS, v6), Attribute(IFA_FLAGS, &wide_flags, 4),
                  Attribute(IFA_CACHEINFO, &current, sizeof current)}),
       {false, AF_INET6, 64, RT_SCOPE_UNIVERSE, wide_flags, 3, IPv6Array("2001:db8::1"), false}},
      {"without IFA_FLAGS the header's flags count",
       MessageOf(RTM_NEWADDR, AF_INET6, 64, IFA_F_TENTATIVE, RT_SCOPE_LINK, 2,
                 {Attribute(IFA_ADDRESS, v6)}),
       {false, AF_INET6, 64, RT_SCOPE_LINK, IFA_F_TENTATIVE, 2, IPv6Array("2001:db8::1"), false}},
      {"a preferred lifetime of 0",
       MessageOf(RTM_NEWADDR, AF_INET6, 64, 0, RT_SCOPE_UNIVERSE, 3,
                 {Attribute(IFA_CACHEINFO, &ended, sizeof ended), Attribute(IFA_ADDRESS, v6)}),
       {false, AF_INET6, 64, RT_SCOPE_UNIVERSE, 0, 3, IPv6Array("2001:db8::1"), true}},
      {"IPv4: the local address, not the peer",
       MessageOf(RTM_DELADDR, AF_INET, 32, 0, RT_SCOPE_UNIVERSE, 7,
                 {Attribute(IFA_ADDRESS, peer), Attribute(IFA_LOCAL, v4),
                  Attribute(IFA_LABEL, "ppp0", 5)}),
       {true, AF_INET, 32, RT_SCOPE_UNIVERSE, 0, 7, IPv4Array("192.0.2.7"), false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = DecodeAddressMessages(c.message);
    ASSERT_EQ(decoded.addresses.size(), 1u);
    EXPECT_EQ(decoded.addresses[0], c.want);
    EXPECT_FALSE(decoded.done);
    EXPECT_EQ(decoded.error_number, 0);
  }
}

TEST(NetlinkDecodeTest, SkipsWhatIsNotAnAddressAndStopsAtALengthPastTheEnd) {
  const Bytes v6 = IPv6("2001:db8::1");
  const Bytes good = MessageOf(RTM_NEWADDR, AF_INET6, 64, 0, 0, 3, {Attribute(IFA_ADDRESS, v6)});
  Bytes overlong = good;
  overlong[0] = static_cast<std::uint8_t>(overlong.size() + 4);  // nlmsg_len, little-endian
  Bytes attribute_past_end = good;
  // The address attribute claims more bytes than the message has: no address, so skipped.
  attribute_past_end[16 + 8] = 40;
  const struct {
    const char* name;
    std::vector<Bytes> messages;
    std::size_t addresses;
  } cases[] = {
      {"an interface message", {MessageOf(RTM_NEWLINK, AF_UNSPEC, 0, 0, 0, 3, {}), good}, 1},
      {"another family", {MessageOf(RTM_NEWADDR, AF_PACKET, 0, 0, 0, 3, {}), good}, 1},
      {"no address", {MessageOf(RTM_NEWADDR, AF_INET6, 64, 0, 0, 3, {}), good}, 1},
      {"an IPv4-sized IPv6 address",
       {MessageOf(RTM_NEWADDR, AF_INET6, 64, 0, 0, 3, {Attribute(IFA_ADDRESS, IPv4("1.2.3.4"))}),
        good},
       1},
      {"an attribute past the message's end", {attribute_past_end, good}, 1},
      {"a header cut short", {good, Bytes(good.begin(), good.begin() + 10)}, 1},
      {"a message longer than the datagram", {good, overlong}, 1},
      {"two messages", {good, good}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeAddressMessages(Datagram(c.messages)).addresses.size(), c.addresses);
  }
}

TEST(NetlinkDecodeTest, TellsTheEndOfAListAndAnError) {
  const Bytes v4 = IPv4("192.0.2.7");
  const int no_permission = -EPERM;
  Bytes with_errno = testing_support::Header(NLMSG_ERROR, 4);
  testing_support::Append(with_errno, &no_permission, 4);
  const int zero = 0;
  Bytes end = testing_support::Header(NLMSG_DONE, 4);
  testing_support::Append(end, &zero, 4);
  const Decoded done = DecodeAddressMessages(
      Datagram({MessageOf(RTM_NEWADDR, AF_INET, 24, 0, 0, 2, {Attribute(IFA_LOCAL, v4)}), end}));
  EXPECT_TRUE(done.done);
  EXPECT_EQ(done.addresses.size(), 1u);
  EXPECT_EQ(done.error_number, 0);
  const Decoded failed = DecodeAddressMessages(with_errno);
  EXPECT_FALSE(failed.done);
  EXPECT_EQ(failed.error_number, EPERM);
  // The most negative field negated: a number that no int holds.
  const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  Bytes with_lowest = testing_support::Header(NLMSG_ERROR, 4);
  testing_support::Append(with_lowest, &lowest, 4);
  EXPECT_EQ(DecodeAddressMessages(with_lowest).error_number, std::int64_t{2147483648});
}

TEST(NetlinkDecodeTest, ReadsADatagramAtAnyAlignment) {
  const Bytes message =
      MessageOf(RTM_NEWADDR, AF_INET6, 64, 0, 0, 9, {Attribute(IFA_ADDRESS, IPv6("2001:db8::5"))});
  Bytes shifted(message.size() + 1);
  std::memcpy(shifted.data() + 1, message.data(), message.size());
  const Decoded decoded = DecodeAddressMessages(std::span(shifted).subspan(1));
  ASSERT_EQ(decoded.addresses.size(), 1u);
  EXPECT_EQ(decoded.addresses[0].ifindex, 9u);
  EXPECT_EQ(decoded.addresses[0].address, IPv6Array("2001:db8::5"));
}

// A netlink socket of this process, bound to a port the kernel picks; none where there is no
// rtnetlink.
fd::Fd BoundNetlinkSocket() {
  fd::Fd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (socket && ::bind(socket.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    socket.Reset();
  }
  return socket;
}

// Asks the kernel for its list of addresses on `socket`: its answer comes from the kernel.
void AskForAddresses(int socket) {
  struct {
    nlmsghdr header;
    ifaddrmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETADDR;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.body.ifa_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ASSERT_EQ(::sendto(socket, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof kernel),
            static_cast<ssize_t>(sizeof request));
}

// The kinds Receive tells until nothing is waiting, polling up to a second for the first.
std::vector<Received::Kind> Drain(int socket, std::span<std::uint8_t> buffer) {
  std::vector<Received::Kind> kinds;
  for (int tries = 0; tries < 100; ++tries) {
    Received received = Receive(socket, buffer);
    while (received.kind != Received::Kind::Empty) {
      kinds.push_back(received.kind);
      received = Receive(socket, buffer);
    }
    if (!kinds.empty()) break;
    ::usleep(10000);
  }
  return kinds;
}

TEST(NetlinkReceiveTest, TellsADatagramNothingAnOverrunAndAFailure) {
  const fd::Fd ours = BoundNetlinkSocket();
  if (!ours) GTEST_SKIP() << "no rtnetlink here";
  std::vector<std::uint8_t> buffer(kDatagramSize);
  EXPECT_EQ(Receive(ours.Get(), buffer).kind, Received::Kind::Empty);
  AskForAddresses(ours.Get());
  const std::vector<Received::Kind> answer = Drain(ours.Get(), buffer);
  ASSERT_FALSE(answer.empty());
  for (const Received::Kind kind : answer) EXPECT_EQ(kind, Received::Kind::Datagram);
  // A datagram that does not fit the buffer lost its end, as an overrun loses events.
  AskForAddresses(ours.Get());
  std::vector<std::uint8_t> small(8);
  const std::vector<Received::Kind> cut = Drain(ours.Get(), small);
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut[0], Received::Kind::Overrun);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const fd::Fd read_end(pipe_ends[0]);
  const fd::Fd write_end(pipe_ends[1]);
  const Received failed = Receive(read_end.Get(), buffer);
  EXPECT_EQ(failed.kind, Received::Kind::Failed);
  EXPECT_EQ(failed.error, std::string("recv: ") + std::strerror(ENOTSOCK));
}

TEST(NetlinkReceiveTest, DropsWhatAnotherProcessSendsToTheEventSocket) {
  const Opened opened = OpenAddressEvents();
  if (!opened.socket) GTEST_SKIP() << "no rtnetlink here: " << opened.error;
  sockaddr_nl events{};
  socklen_t size = sizeof events;
  ASSERT_EQ(::getsockname(opened.socket.Get(), reinterpret_cast<sockaddr*>(&events), &size), 0);
  const fd::Fd forger = BoundNetlinkSocket();
  ASSERT_TRUE(forger);
  // A new global address marked mngtmpaddr, as the kernel would tell it, sent to the events'
  // port by another socket.
  const std::uint32_t managed = IFA_F_MANAGETEMPADDR;
  const Bytes forged = Datagram({MessageOf(RTM_NEWADDR, AF_INET6, 64, 0, 0, 2,
                                           {Attribute(IFA_ADDRESS, IPv6("2001:db8::66")),
                                            Attribute(IFA_FLAGS, &managed, sizeof managed)})});
  ASSERT_EQ(::sendto(forger.Get(), forged.data(), forged.size(), 0,
                     reinterpret_cast<sockaddr*>(&events), sizeof events),
            static_cast<ssize_t>(forged.size()));
  std::vector<std::uint8_t> buffer(kDatagramSize);
  EXPECT_EQ(Drain(opened.socket.Get(), buffer),
            std::vector<Received::Kind>{Received::Kind::Dropped});
}

TEST(NetlinkSocketTest, ListsTheAddressesThereAreAndOpensTheEvents) {
  const Opened opened = OpenAddressEvents();
  if (!opened.socket) GTEST_SKIP() << "no rtnetlink here: " << opened.error;
  EXPECT_EQ(opened.error, "");
  std::vector<std::uint8_t> buffer(kDatagramSize);
  EXPECT_EQ(Receive(opened.socket.Get(), buffer).kind, Received::Kind::Empty);

  const auto addresses = ListAddresses(std::chrono::seconds(5), 4096);
  ASSERT_TRUE(addresses.has_value());
  // Every network namespace has the loopback interface, index 1; its 127.0.0.1 has host scope
  // once it is up, as it is in the tests' namespace.
  AddressMessage loopback;
  loopback.family = AF_INET;
  loopback.prefixlen = 8;
  loopback.scope = RT_SCOPE_HOST;
  loopback.flags = IFA_F_PERMANENT;
  loopback.ifindex = 1;
  loopback.address = IPv4Array("127.0.0.1");
  EXPECT_NE(std::find(addresses->begin(), addresses->end(), loopback), addresses->end());
  // More addresses than allowed: nothing, rather than a part of them.
  EXPECT_EQ(ListAddresses(std::chrono::seconds(5), 0), std::nullopt);
}

}  // namespace
}  // namespace dynamicdns::netlink
