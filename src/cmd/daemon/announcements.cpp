#include "cmd/daemon/announcements.h"

#include <string>
#include <string_view>

#include "cmd/ipv4_source.h"
#include "options/options.h"
#include "options/runtime.h"
#include "platform/log/log.h"
#include "platform/natpmp/client.h"
#include "platform/route/route.h"

namespace dynamicdns::cmd {
namespace {

constexpr std::string_view kUnavailable =
    "gateway announcements unavailable, running on the period and address events only: ";

// Datagrams taken in one go; a flood cannot hold off a run that is due.
constexpr int kMostAtOnce = 64;

}  // namespace

fd::Fd ListenForGateway() {
  if (options::Ipv4Source() == kSourceEcho) return {};
  natpmp::Listening listening = natpmp::ListenForAnnouncements();
  if (!listening.socket) log::Line(std::string(kUnavailable) + listening.error);
  return std::move(listening.socket);
}

bool TakeAnnouncements(int socket) {
  // Looked up at each batch: a new lease can bring a new gateway.
  const std::optional<route::Gateway> gateway = route::DefaultGateway();
  bool announced = false;
  for (int taken = 0; taken < kMostAtOnce; ++taken) {
    // With no gateway, what is read is dropped: the address 0.0.0.0 sends nothing.
    const natpmp::Announced datagram = natpmp::ReadAnnouncement(
        socket, gateway ? gateway->address : std::array<std::uint8_t, 4>{});
    if (!datagram.read) break;
    if (gateway && datagram.reply) announced = true;
  }
  return announced;
}

}  // namespace dynamicdns::cmd
