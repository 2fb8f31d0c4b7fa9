#include "cmd/daemon/run_limit.h"

#include "options/client.h"
#include "options/options.h"
#include "tools/debian/debian.h"
#include "tools/ip/gateway.h"

namespace dynamicdns::cmd {
namespace {

// Reading and writing a small file, loading a module, a fork and a wait: far less than this.
constexpr std::chrono::seconds kRest{30};

}  // namespace

std::chrono::nanoseconds LongestRun(std::size_t echo_services) {
  const std::chrono::nanoseconds exchange = options::ClientSettings().total;
  const auto exchanges = static_cast<std::chrono::nanoseconds::rep>(echo_services + 1);
  // The gateway's question counts whatever the source in force: it is short beside the rest.
  return exchanges * exchange + debian::kIpLimit + ip::kGatewayBound + kRest;
}

std::chrono::nanoseconds LongestRun() { return LongestRun(1 + options::kEchoFallbackUrls.size()); }

}  // namespace dynamicdns::cmd
