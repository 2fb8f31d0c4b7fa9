#include "platform/natpmp/natpmp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/fd/fd.h"
#include "platform/natpmp/client.h"

namespace dynamicdns::natpmp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

TEST(NatpmpTest, DecodesOnlyWellFormedAnswers) {
  const Reply answer{.result = 0, .epoch = 0x01020304, .address = {5, 6, 7, 8}};
  const Reply failure{.result = 3, .epoch = 2, .address = {}};
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<Reply> reply;
  } cases[] = {
      {"answer", {0, 128, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, answer},
      {"failure, address field zero", {0, 128, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0}, failure},
      {"failure, address field ignored", {0, 128, 0, 3, 0, 0, 0, 2, 9, 9, 9, 9}, failure},
      {"failure in 8 bytes", {0, 128, 0, 3, 0, 0, 0, 2}, failure},
      {"result above 255", {0, 128, 1, 0, 0, 0, 0, 2}, Reply{.result = 256, .epoch = 2}},
      {"empty", {}, std::nullopt},
      {"the request itself", {0, 0}, std::nullopt},
      {"answer without its address", {0, 128, 0, 0, 1, 2, 3, 4}, std::nullopt},
      {"answer cut short", {0, 128, 0, 0, 1, 2, 3, 4, 5, 6, 7}, std::nullopt},
      {"answer one byte long", {0, 128, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0}, std::nullopt},
      {"version 1", {1, 128, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt},
      {"PCP version 2", {2, 128, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt},
      {"opcode of a request", {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt},
      {"mapping answer's opcode", {0, 129, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeAddressReply(c.bytes), c.reply);
  }
}

TEST(NatpmpTest, EncodedAnswersDecodeAsThemselves) {
  for (const Reply& reply : {Reply{.result = 0, .epoch = 0xfffffffe, .address = {255, 0, 1, 2}},
                             Reply{.result = 5, .epoch = 0, .address = {}}}) {
    const auto bytes = EncodeAddressReply(reply);
    EXPECT_EQ(DecodeAddressReply(bytes), reply);
  }
}

TEST(NatpmpTest, TakesOnlyAWellFormedPcpAnnounce) {
  // What miniupnpd multicasts when it starts: the response header alone, epoch 0.
  const Bytes started = {2, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes bytes = started;
    bytes[at] = value;
    return bytes;
  };
  Bytes with_option = started;
  with_option.insert(with_option.end(), {0, 0, 0, 0});
  const struct {
    const char* name;
    Bytes bytes;
    bool taken;
  } cases[] = {
      {"as miniupnpd sends it", started, true},
      {"a lifetime, an epoch, reserved bits set",
       {2,    0x80, 0xff, 0,    0,    0,    0,    7,    0,    0,    1,    2,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
       true},
      {"empty", {}, false},
      {"one byte short", Bytes(started.begin(), started.end() - 1), false},
      {"followed by an option", with_option, false},
      {"version 1", with(0, 1), false},
      {"NAT-PMP's version 0", with(0, 0), false},
      {"the request, without the response bit", with(1, 0x00), false},
      {"a MAP response", with(1, 0x81), false},
      {"a PEER response", with(1, 0x82), false},
      {"result UNSUPP_VERSION", with(3, 1), false},
      {"result NETWORK_FAILURE", with(3, 3), false},
      {"NAT-PMP's answer", {0, 128, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPcpAnnounce(c.bytes), c.taken);
  }
}

// A NAT-PMP stand-in on 127.0.0.1: a UDP socket of its own port, answering each request it
// reads with what `answer` gives for the request's number (from 0); nothing when it gives none.
class Gateway {
 public:
  using Answer = std::function<std::vector<Bytes>(int request)>;

  // Listens on `port` (0: any) and answers from `sender` when given, else from its own socket.
  explicit Gateway(Answer answer, int sender = -1, std::uint16_t port = 0)
      : answer_(std::move(answer)), sender_(sender) {
    socket_ = Bound(port);
    port_ = PortOf(socket_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Gateway() {
    stop_ = true;
    thread_.join();
  }

  std::uint16_t Port() const { return port_; }
  int Requests() const { return requests_; }

  // A socket on `host` (127.0.0.1 unless given) at `port` (0: any).
  static fd::Fd Bound(std::uint16_t port, std::uint32_t host = INADDR_LOOPBACK) {
    fd::Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(host);
    EXPECT_EQ(::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return socket;
  }

  static std::uint16_t PortOf(const fd::Fd& socket) {
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd readable{socket_.Get(), POLLIN, 0};
      if (::poll(&readable, 1, 20) <= 0) continue;
      std::uint8_t request[64];
      sockaddr_in from{};
      socklen_t size = sizeof(from);
      if (::recvfrom(socket_.Get(), request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&from),
                     &size) < 0) {
        continue;
      }
      const int out = sender_ >= 0 ? sender_ : socket_.Get();
      for (const Bytes& datagram : answer_(requests_++)) {
        ::sendto(out, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 size);
      }
    }
  }

  Answer answer_;
  int sender_;
  fd::Fd socket_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> requests_ = 0;
  std::thread thread_;
};

constexpr std::array<std::uint8_t, 4> kLoopback{127, 0, 0, 1};
const Bytes kAnswer{0, 128, 0, 0, 0, 0, 0, 9, 5, 6, 7, 8};

TEST(NatpmpClientTest, TakesTheFirstWellFormedAnswerAndDropsTheRest) {
  const struct {
    const char* name;
    std::vector<Bytes> before;
  } cases[] = {
      {"nothing before", {}},
      {"too short, wrong version, wrong opcode, too long",
       {{0, 128, 0, 0},
        {1, 128, 0, 0, 0, 0, 0, 9, 1, 1, 1, 1},
        {0, 129, 0, 0, 0, 0, 0, 9, 1, 1, 1, 1},
        Bytes(100, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gateway gateway([&](int) {
      std::vector<Bytes> datagrams = c.before;
      datagrams.push_back(kAnswer);
      return datagrams;
    });
    const Asked asked = AskExternalAddress(kLoopback, gateway.Port(), std::chrono::seconds(2));
    ASSERT_EQ(asked.kind, Asked::Kind::Answered);
    EXPECT_EQ(asked.reply.address, (std::array<std::uint8_t, 4>{5, 6, 7, 8}));
    EXPECT_EQ(asked.reply.epoch, 9u);
    EXPECT_EQ(gateway.Requests(), 1);
  }
}

TEST(NatpmpClientTest, AFailureIsAnAnswer) {
  Gateway gateway([](int) { return std::vector<Bytes>{{0, 128, 0, 3, 0, 0, 0, 1}}; });
  const Asked asked = AskExternalAddress(kLoopback, gateway.Port(), std::chrono::seconds(2));
  ASSERT_EQ(asked.kind, Asked::Kind::Answered);
  EXPECT_EQ(asked.reply.result, kNetworkFailure);
}

TEST(NatpmpClientTest, AnswersFromAnotherAddressOrPortAreNotTakenAndTheRequestIsResent) {
  // The stand-in answers each request from another socket, as an impostor on the link would.
  const struct {
    const char* name;
    std::uint32_t address;
    bool same_port;
  } cases[] = {
      {"another port", INADDR_LOOPBACK, false},
      {"another address, the gateway's port", INADDR_LOOPBACK + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fd::Fd impostor = Gateway::Bound(0, c.address);
    Gateway gateway([&](int) { return std::vector<Bytes>{kAnswer}; }, impostor.Get(),
                    c.same_port ? Gateway::PortOf(impostor) : 0);
    const auto began = Clock::now();
    const Asked asked =
        AskExternalAddress(kLoopback, gateway.Port(), std::chrono::milliseconds(1000));
    EXPECT_EQ(asked.kind, Asked::Kind::Silent);
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(1000));
    // Sent at 0, 250 and 750 ms; the next would be at 1750.
    EXPECT_EQ(gateway.Requests(), 3);
  }
}

TEST(NatpmpClientTest, NothingListeningEndsTheWaitAtOnce) {
  std::uint16_t port = 0;
  {
    const fd::Fd closed = Gateway::Bound(0);
    port = Gateway::PortOf(closed);
  }
  const auto began = Clock::now();
  EXPECT_EQ(AskExternalAddress(kLoopback, port, std::chrono::seconds(2)).kind,
            Asked::Kind::Refused);
  EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(1500));
}

// Multicasts `bytes` to the announcement group's `port` over loopback, from `host`.
void Announce(std::uint32_t host, std::uint16_t port, const Bytes& bytes) {
  const fd::Fd sender = Gateway::Bound(0, host);
  in_addr out{};
  out.s_addr = htonl(host);
  ASSERT_EQ(::setsockopt(sender.Get(), IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof(out)), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  std::memcpy(&to.sin_addr, kAnnounceGroup.data(), kAnnounceGroup.size());
  ASSERT_EQ(::sendto(sender.Get(), bytes.data(), bytes.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof(to)),
            static_cast<ssize_t>(bytes.size()));
}

TEST(NatpmpClientTest, TheAnnouncementSocketHearsTheGatewayWithoutJoiningAndWithoutARoute) {
  // Made here with no route but loopback's (the tests' namespace has no default route): the
  // socket is opened all the same, and hears the group on an interface it has not joined.
  const Listening listening = ListenForAnnouncements(0);
  ASSERT_TRUE(listening.socket) << listening.error;
  const std::uint16_t port = Gateway::PortOf(listening.socket);
  Bytes pcp(24, 0);
  pcp[0] = 2;
  pcp[1] = 0x80;
  Bytes request = pcp;
  request[1] = 0;
  const struct {
    const char* name;
    std::uint32_t from;
    Bytes bytes;
    bool taken;
  } cases[] = {
      {"NAT-PMP's announcement", INADDR_LOOPBACK, kAnswer, true},
      {"NAT-PMP's announcement of a failure", INADDR_LOOPBACK, {0, 128, 0, 3, 0, 0, 0, 9}, true},
      {"PCP's ANNOUNCE", INADDR_LOOPBACK, pcp, true},
      {"PCP's ANNOUNCE from another address", INADDR_LOOPBACK + 1, pcp, false},
      {"NAT-PMP's announcement from another address", INADDR_LOOPBACK + 1, kAnswer, false},
      {"a PCP request", INADDR_LOOPBACK, request, false},
      {"a datagram too long to read whole", INADDR_LOOPBACK, Bytes(100, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Announce(c.from, port, c.bytes);
    pollfd readable{listening.socket.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 2000), 1);
    const Announced announced = ReadAnnouncement(listening.socket.Get(), kLoopback);
    EXPECT_TRUE(announced.read);
    EXPECT_EQ(announced.taken, c.taken);
    EXPECT_FALSE(ReadAnnouncement(listening.socket.Get(), kLoopback).read);
  }
}

}  // namespace
}  // namespace dynamicdns::natpmp
