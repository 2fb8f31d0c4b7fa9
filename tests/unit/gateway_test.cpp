#include "tools/ip/gateway.h"

#include <gtest/gtest.h>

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

GatewayLookup Answered(const std::string& address) {
  return {GatewayLookup::Kind::Answered, "192.168.7.1", address, 0};
}

TEST(GatewayTest, NamesTheNetwork) {
  const GatewayLookup silent{GatewayLookup::Kind::Silent, "192.168.7.1", "", 0};
  const GatewayLookup no_gateway{};
  const GatewayLookup no_public{GatewayLookup::Kind::Failure, "192.168.7.1", "", 3};
  const GatewayLookup refused{GatewayLookup::Kind::Failure, "192.168.7.1", "", 2};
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

TEST(GatewayTest, TheHostHasLoopback) {
  const std::vector<std::string> own = OwnIPv4Addresses();
  EXPECT_NE(std::find(own.begin(), own.end(), "127.0.0.1"), own.end());
}

}  // namespace
}  // namespace dynamicdns::ip
