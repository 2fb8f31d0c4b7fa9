/*
 * Checks how a gateway is asked for its address and what is concluded about the network from the
 * reply. IsPublicIPv4 and Classify are driven by tables of plain values. AskGatewayAt talks over
 * loopback to a one-shot UDP responder that runs in its own thread and sends back prepared bytes.
 * The last test reads the real interfaces, so it relies only on the loopback address.
 */
#include "tools/ip/gateway.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <thread>

#include "platform/fd/fd.h"

namespace dynamicdns::ip {
namespace {

TEST(GatewayTest, PublicAddresses) {
  const struct {
    const char* address;
    bool is_public;
  } cases[] = {
      {"5.6.7.8", true},          {"100.63.255.255", true},
      {"100.128.0.0", true},      {"172.15.255.255", true},
      {"172.32.0.0", true},       {"223.255.255.255", true},
      {"100.64.0.1", false},      {"100.127.255.255", false},
      {"10.0.0.1", false},        {"172.16.0.1", false},
      {"172.31.255.255", false},  {"192.168.1.1", false},
      {"127.0.0.1", false},       {"169.254.1.1", false},
      {"0.0.0.0", false},         {"192.0.2.1", false},
      {"198.51.100.23", false},   {"203.0.113.7", false},
      {"198.18.0.1", false},      {"224.0.0.1", false},
      {"255.255.255.255", false}, {"", false},
      {"5.6.7.8 ", false},        {"2001:db8::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(IsPublicIPv4(c.address), c.is_public);
  }
}

// Builds the lookup of a gateway that replied; only the address it reported differs between cases.
GatewayLookup Answered(const std::string& address) {
  return {.kind = GatewayLookup::Kind::Answered, .gateway = "192.168.7.1", .address = address};
}

TEST(GatewayTest, NamesTheNetwork) {
  const GatewayLookup silent{.kind = GatewayLookup::Kind::Silent, .gateway = "192.168.7.1"};
  const GatewayLookup no_gateway{};
  const GatewayLookup no_public{.kind = GatewayLookup::Kind::NoPublicAddress,
                                .gateway = "192.168.7.1"};
  const GatewayLookup refused{.kind = GatewayLookup::Kind::Failure, .gateway = "192.168.7.1"};
  const std::vector<std::string> behind_nat{"127.0.0.1", "192.168.7.2"};
  const std::vector<std::string> holds_it{"127.0.0.1", "5.6.7.8"};
  const struct {
    const char* name;
    GatewayLookup gateway;
    std::string echo;
    std::vector<std::string> own;
    Network network;
  } cases[] = {
      {"the gateway holds the echo's address", Answered("5.6.7.8"), "5.6.7.8", behind_nat,
       Network::OneNat},
      {"the gateway's public address, echo not asked", Answered("5.6.7.8"), "", behind_nat,
       Network::OneNat},
      {"the host holds the echo's address", silent, "5.6.7.8", holds_it, Network::Direct},
      {"the host holds the gateway's address", Answered("5.6.7.8"), "", holds_it, Network::Direct},
      {"shared address space", Answered("100.64.3.4"), "5.6.7.8", behind_nat,
       Network::CarrierGradeNat},
      {"shared address space, upper end", Answered("100.127.0.1"), "5.6.7.8", behind_nat,
       Network::CarrierGradeNat},
      {"10/8", Answered("10.9.9.9"), "5.6.7.8", behind_nat, Network::DoubleNat},
      {"172.16/12", Answered("172.20.0.1"), "5.6.7.8", behind_nat, Network::DoubleNat},
      {"192.168/16", Answered("192.168.0.9"), "", behind_nat, Network::DoubleNat},
      {"public, not the echo's", Answered("5.6.7.8"), "9.9.9.9", behind_nat, Network::Upstream},
      {"a reserved address", Answered("198.51.100.1"), "5.6.7.8", behind_nat, Network::Unknown},
      {"no answer", silent, "5.6.7.8", behind_nat, Network::Unknown},
      {"no gateway", no_gateway, "5.6.7.8", behind_nat, Network::Unknown},
      {"the gateway has no public address", no_public, "5.6.7.8", behind_nat,
       Network::NoPublicAddress},
      {"another failure", refused, "5.6.7.8", behind_nat, Network::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Classify(c.gateway, c.echo, c.own), c.network);
  }
}

// Answers the first request that reaches its socket on 127.0.0.1 with `answer` (nothing, when
// it is empty), from a thread that waits for it at most two seconds.
class OneAnswer {
 public:
  explicit OneAnswer(std::vector<std::uint8_t> answer)
      : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    // The port stays 0, so the kernel picks a free one at bind and tests running side by side
    // don't collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    EXPECT_EQ(::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &size);
    // getsockname has overwritten the structure with the bound address, which is where the chosen
    // port is found.
    port_ = ntohs(address.sin_port);
    // Bounds recvfrom, so that the destructor's join returns even when no request ever arrives.
    const timeval wait{.tv_sec = 2, .tv_usec = 0};
    ::setsockopt(socket_.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    // Started last, when the socket is bound and has its timeout. The answer is moved into the
    // closure and so lives as long as the thread needs it; the socket is reached through `this`,
    // which must stay put until the join.
    thread_ = std::thread([this, answer = std::move(answer)] {
      std::uint8_t request[16];
      sockaddr_in from{};
      socklen_t from_size = sizeof(from);
      if (::recvfrom(socket_.Get(), request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&from),
                     &from_size) < 0 ||
          answer.empty()) {
        return;
      }
      ::sendto(socket_.Get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
               from_size);
    });
  }
  // Joining in the destructor's body keeps socket_ open while the thread may still use it, and a
  // std::thread destroyed while joinable would terminate the program.
  ~OneAnswer() { thread_.join(); }

  std::uint16_t Port() const { return port_; }

 private:
  fd::Fd socket_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(GatewayTest, TellsTheAnswerWithoutTheProtocolsCodes) {
  using Kind = GatewayLookup::Kind;
  const std::string gateway = "127.0.0.1";
  const struct {
    const char* name;
    std::vector<std::uint8_t> answer;
    GatewayLookup lookup;
  } cases[] = {
      {"an address",
       {0, 128, 0, 0, 0, 0, 0, 9, 5, 6, 7, 8},
       {.kind = Kind::Answered, .gateway = gateway, .protocol = "NAT-PMP", .address = "5.6.7.8"}},
      {"network failure: no public address",
       {0, 128, 0, 3, 0, 0, 0, 9},
       {.kind = Kind::NoPublicAddress,
        .gateway = gateway,
        .protocol = "NAT-PMP",
        .reason = "result 3"}},
      {"not authorized",
       {0, 128, 0, 2, 0, 0, 0, 9},
       {.kind = Kind::Failure, .gateway = gateway, .protocol = "NAT-PMP", .reason = "result 2"}},
      {"a result above 255",
       {0, 128, 1, 3, 0, 0, 0, 9},
       {.kind = Kind::Failure, .gateway = gateway, .protocol = "NAT-PMP", .reason = "result 259"}},
      {"no answer", {}, {.kind = Kind::Silent, .gateway = gateway, .protocol = "NAT-PMP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case because it answers a single request; its thread is joined at the end
    // of the round. It waits longer for a request than the 300 ms that AskGatewayAt waits for a
    // reply.
    const OneAnswer stand_in(c.answer);
    EXPECT_EQ(AskGatewayAt(gateway, stand_in.Port(), std::chrono::milliseconds(300)), c.lookup);
  }
  // A name is not an IPv4 address: the result equals a default lookup, without even the gateway's
  // text filled in.
  EXPECT_EQ(AskGatewayAt("gateway", 5351, std::chrono::milliseconds(300)), GatewayLookup{});
}

TEST(GatewayTest, TheHostHasLoopback) {
  const std::vector<std::string> own = OwnIPv4Addresses();
  // Only membership is checked, since the other addresses and their order depend on the machine.
  EXPECT_NE(std::find(own.begin(), own.end(), "127.0.0.1"), own.end());
}

}  // namespace
}  // namespace dynamicdns::ip
