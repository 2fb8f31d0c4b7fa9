#include "cmd/daemon/announcements.h"

#include <net/if.h>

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

using Clock = std::chrono::steady_clock;

constexpr std::string_view kUnavailable =
    "gateway announcements unavailable, running on the period and address events only: ";
constexpr std::string_view kWaiting =
    "gateway announcements waiting for a default IPv4 route, running on the period and address "
    "events until one appears";

// Datagrams taken in one go; a flood cannot hold off a run that is due.
constexpr int kMostAtOnce = 64;

// The membership moves at most this often: a route that flaps costs a change a second at most.
constexpr std::chrono::seconds kFollowFloor{1};

// The index of the default route's interface; 0 without a default route, or when its interface
// has just gone.
std::uint32_t RouteInterface(const std::optional<route::Gateway>& gateway) {
  if (!gateway || gateway->interface.find('\0') != std::string::npos) return 0;
  return ::if_nametoindex(gateway->interface.c_str());
}

// Makes the socket a member of the group on the default route's interface, and of none other.
// A failed change is tried again at the next batch or run: the socket hears the group meanwhile.
void FollowRoute(GatewayAnnouncements& announcements,
                 const std::optional<route::Gateway>& gateway) {
  const std::uint32_t wanted = RouteInterface(gateway);
  if (wanted == announcements.joined) return;
  const Clock::time_point now = Clock::now();
  if (announcements.followed && now - *announcements.followed < kFollowFloor) return;
  announcements.followed = now;
  const int socket = announcements.socket.Get();
  // An interface that went took its membership with it; leaving it then fails harmlessly.
  if (announcements.joined != 0) natpmp::LeaveAnnouncements(socket, announcements.joined);
  announcements.joined = 0;
  if (wanted != 0 && natpmp::JoinAnnouncements(socket, wanted).empty()) {
    announcements.joined = wanted;
  }
}

}  // namespace

GatewayAnnouncements ListenForGateway() {
  GatewayAnnouncements announcements;
  if (options::Ipv4Source() == kSourceEcho) return announcements;
  natpmp::Listening listening = natpmp::ListenForAnnouncements();
  if (!listening.socket) {
    log::Line(std::string(kUnavailable) + listening.error);
    return announcements;
  }
  announcements.socket = std::move(listening.socket);
  const std::optional<route::Gateway> gateway = route::DefaultGateway();
  // At boot the daemon often starts before DHCP has added the route.
  if (!gateway) log::Line(std::string(kWaiting));
  FollowRoute(announcements, gateway);
  return announcements;
}

bool TakeAnnouncements(GatewayAnnouncements& announcements) {
  // Looked up at each batch: a new lease can bring a new gateway.
  const std::optional<route::Gateway> gateway = route::DefaultGateway();
  FollowRoute(announcements, gateway);
  bool announced = false;
  for (int taken = 0; taken < kMostAtOnce; ++taken) {
    // With no gateway, what is read is dropped: the address 0.0.0.0 sends nothing.
    const natpmp::Announced datagram = natpmp::ReadAnnouncement(
        announcements.socket.Get(), gateway ? gateway->address : std::array<std::uint8_t, 4>{});
    if (!datagram.read) break;
    if (gateway && datagram.taken) announced = true;
  }
  return announced;
}

}  // namespace dynamicdns::cmd
