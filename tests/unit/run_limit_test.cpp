#include "cmd/daemon/run_limit.h"

#include <gtest/gtest.h>

#include "options/options.h"
#include "platform/http/http.h"
#include "tools/debian/debian.h"
#include "tools/ip/gateway.h"

namespace dynamicdns::cmd {
namespace {

using std::chrono::seconds;

TEST(RunLimitTest, TheLongestRunTakesEveryStepAtItsLimit) {
  const http::Limits client;
  for (const std::size_t echo_services : {1u, 2u, 4u}) {
    SCOPED_TRACE(echo_services);
    // The gateway's question, each echo service in turn, the ip utility, then the registration
    // request.
    const auto steps = ip::kGatewayBound + static_cast<long>(echo_services) * client.total +
                       debian::kIpLimit + client.total;
    EXPECT_GT(LongestRun(echo_services), steps);
    // The margin for what is not a step is small beside them.
    EXPECT_LT(LongestRun(echo_services), steps + seconds(60));
  }
  // Three fallback services: 310 s of steps.
  EXPECT_GT(LongestRun(4), seconds(310));
}

TEST(RunLimitTest, ThisBuildCountsItsFallbackServices) {
  EXPECT_EQ(LongestRun(), LongestRun(1 + options::kEchoFallbackUrls.size()));
}

}  // namespace
}  // namespace dynamicdns::cmd
