/*
 * Feeds DefaultGatewayOf route tables as text, in the form Linux gives them, and checks which
 * gateway and interface it picks. A row counts when destination and mask are zero and its flags
 * say both up and through a gateway; the lowest metric wins, and the earlier row on a tie.
 * Malformed rows give no gateway instead of an error.
 */
#include "platform/route/route.h"

#include <gtest/gtest.h>

namespace dynamicdns::route {
namespace {

constexpr std::string_view kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(RouteTest, FindsTheDefaultGatewayOfTheLowestMetric) {
  const struct {
    const char* name;
    std::string rows;
    // Addresses are hex with the last octet first: 0107A8C0 is 01 07 A8 C0, read backwards
    // 192.168.7.1. In the flags, 1 is up and 2 is gateway, so only 0003 has both.
    std::optional<Gateway> gateway;
  } cases[] = {
      {"one default route", "eth0\t00000000\t0107A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       Gateway{{192, 168, 7, 1}, "eth0"}},
      {"lowest metric of two",
       "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "eth0\t00000000\t0107A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       Gateway{{192, 168, 7, 1}, "eth0"}},
      {"the first of equal metrics",
       "eth1\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
       "eth0\t00000000\t0107A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
       Gateway{{10, 0, 0, 1}, "eth1"}},
      {"only a link route", "eth0\t0007A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
       std::nullopt},
      {"a route to a network, through a gateway",
       "eth0\t0000000A\t0107A8C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n", std::nullopt},
      {"a default route without a gateway (a point-to-point link)",
       "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
      {"a default route that is down",
       "eth0\t00000000\t0107A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
      {"garbage", "eth0 zz 0107A8C0 0003 0 0 0 00000000\n", std::nullopt},
      {"a field missing", "eth0\t00000000\t0107A8C0\t0003\t0\t0\t0\n", std::nullopt},
      {"no rows", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefaultGatewayOf(std::string(kHeader) + c.rows), c.gateway);
  }
}

TEST(RouteTest, TheHeaderIsNoRoute) {
  // This row is accepted above when it follows the header. Here it is the first line, which is
  // skipped whatever it holds.
  EXPECT_EQ(DefaultGatewayOf("eth0\t00000000\t0107A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"),
            std::nullopt);
}

TEST(RouteTest, DottedQuad) { EXPECT_EQ(DottedQuad({0, 10, 255, 1}), "0.10.255.1"); }

}  // namespace
}  // namespace dynamicdns::route
