#include "platform/notify/heartbeat.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace dynamicdns::notify {
namespace {

using namespace std::chrono_literals;

// A datagram socket in the abstract namespace standing in for the service manager's, and a
// notifier that sends to it.
struct Manager {
  fd::Fd socket{::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  Notifier notifier;

  Manager() {
    const std::string name = "@dynamicdns-heartbeat-test-" + std::to_string(::getpid());
    const std::optional<Address> address = SocketAddress(name);
    if (!address || ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address->address),
                           address->length) != 0) {
      ADD_FAILURE() << "cannot bind " << name;
      return;
    }
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    notifier = FromEnvironment();
    unsetenv("NOTIFY_SOCKET");
  }

  // The pings that arrived so far; anything else fails the test.
  int Pings() {
    int pings = 0;
    char buffer[64];
    for (;;) {
      const ssize_t n = ::recv(socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) return pings;
      EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "WATCHDOG=1");
      ++pings;
    }
  }

  // Whether a ping arrives within `limit`.
  bool PingWithin(std::chrono::milliseconds limit) {
    pollfd ready{.fd = socket.Get(), .events = POLLIN, .revents = 0};
    return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1 && Pings() > 0;
  }
};

TEST(HeartbeatTest, PingsUntilItsBoundThenFallsSilent) {
  Manager manager;
  const Heartbeat heartbeat(manager.notifier, 20ms, 200ms);
  std::this_thread::sleep_for(400ms);
  // One ping every 20 ms for 200 ms: at most ten, however late the thread woke.
  EXPECT_LE(manager.Pings(), 10);
  // Past its bound it is silent while the work still goes on.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(manager.Pings(), 0);
}

TEST(HeartbeatTest, PingsWhileTheWorkGoesOnAndStopsWhenItEnds) {
  Manager manager;
  {
    const Heartbeat heartbeat(manager.notifier, 20ms, std::chrono::nanoseconds::max());
    EXPECT_TRUE(manager.PingWithin(10s));
    EXPECT_TRUE(manager.PingWithin(10s));
  }
  manager.Pings();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(manager.Pings(), 0);
}

TEST(HeartbeatTest, NothingWithoutAPeriodOrASocket) {
  Manager manager;
  const Notifier nowhere;
  for (const auto every : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(-1)}) {
    const Heartbeat heartbeat(manager.notifier, every, 1s);
    std::this_thread::sleep_for(50ms);
  }
  { const Heartbeat heartbeat(nowhere, 1ms, 1s); }
  EXPECT_EQ(manager.Pings(), 0);
}

}  // namespace
}  // namespace dynamicdns::notify
