#include "platform/notify/notify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace dynamicdns::notify {
namespace {

std::string PathOf(const Address& address) {
  const std::size_t header = offsetof(sockaddr_un, sun_path);
  return std::string(address.address.sun_path, address.length - header);
}

TEST(NotifyTest, SocketAddressTakesAPathOrAnAbstractName) {
  const std::optional<Address> path = SocketAddress("/run/systemd/notify");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->address.sun_family, AF_UNIX);
  EXPECT_EQ(PathOf(*path), std::string("/run/systemd/notify\0", 20));

  const std::optional<Address> abstract = SocketAddress("@dynamicdns/notify");
  ASSERT_TRUE(abstract);
  // The leading NUL, then the name without a terminating NUL: the length says where it ends.
  EXPECT_EQ(PathOf(*abstract), std::string("\0dynamicdns/notify", 18));
}

TEST(NotifyTest, SocketAddressRefusesWhatNamesNoSocket) {
  const std::string longest_path = "/" + std::string(106, 'p');  // 107 bytes and its NUL: fits
  const std::string longest_abstract = "@" + std::string(107, 'a');
  EXPECT_TRUE(SocketAddress(longest_path));
  EXPECT_TRUE(SocketAddress(longest_abstract));
  const std::string cases[] = {
      "",
      "@",
      "relative/notify",
      "notify",
      longest_path + "p",
      longest_abstract + "a",
      std::string("/run/\0notify", 12),
  };
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SocketAddress(name));
  }
}

TEST(NotifyTest, WatchdogPeriodNeedsAPositiveCountAndThisProcess) {
  using std::chrono::microseconds;
  const struct {
    const char* usec;
    const char* pid;
    microseconds period;
  } cases[] = {
      {"400000", nullptr, microseconds(400000)},
      {"400000", "4242", microseconds(400000)},
      {"400000", "4243", microseconds(0)},
      {"400000", "", microseconds(0)},
      {"400000", "pid", microseconds(0)},
      {nullptr, "4242", microseconds(0)},
      {"0", nullptr, microseconds(0)},
      {"", nullptr, microseconds(0)},
      {"-1", nullptr, microseconds(0)},
      {"+5", nullptr, microseconds(0)},
      {"1.5", nullptr, microseconds(0)},
      {"30s", nullptr, microseconds(0)},
      {"18446744073709551615", nullptr, microseconds(0)},
      {"18446744073709551616", nullptr, microseconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.usec ? c.usec : "(unset)") + " " + (c.pid ? c.pid : "(unset)"));
    EXPECT_EQ(WatchdogPeriod(c.usec, c.pid, 4242), c.period);
  }
}

TEST(NotifyTest, SendDeliversOneDatagramAndNothingWithoutASocket) {
  std::string folder = testing::TempDir() + "dynamicdns-notify-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/notify";
  fd::Fd listener(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener);
  const std::optional<Address> address = SocketAddress(path);
  ASSERT_TRUE(address);
  ASSERT_EQ(
      ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address->address), address->length),
      0);

  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  const Notifier notifier = FromEnvironment();
  setenv("NOTIFY_SOCKET", "", 1);
  const Notifier empty = FromEnvironment();
  unsetenv("NOTIFY_SOCKET");
  const Notifier unset = FromEnvironment();

  EXPECT_FALSE(Send(empty, "READY=1"));
  EXPECT_FALSE(Send(unset, "READY=1"));
  EXPECT_TRUE(Send(notifier, "READY=1"));
  EXPECT_TRUE(Send(notifier, "STATUS=one line"));
  char buffer[256];
  for (const std::string expected : {"READY=1", "STATUS=one line"}) {
    const ssize_t n = ::recv(listener.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), expected);
  }
  EXPECT_LT(::recv(listener.Get(), buffer, sizeof buffer, MSG_DONTWAIT), 0);
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
}

TEST(NotifyTest, StatusIsOneFieldWhateverItsTextHolds) {
  EXPECT_EQ(Status("Last run: no change"), "STATUS=Last run: no change");
  EXPECT_EQ(Status("no change (IPv6 2001:db8::5\nMAINPID=1\nWATCHDOG=trigger)"),
            "STATUS=no change (IPv6 2001:db8::5 MAINPID=1 WATCHDOG=trigger)");
  const std::string long_status = Status(std::string(10 * kMaxStatus, 'x'));
  EXPECT_EQ(long_status.size(), std::string("STATUS=").size() + kMaxStatus);
  EXPECT_EQ(long_status.substr(long_status.size() - 3), "...");
}

}  // namespace
}  // namespace dynamicdns::notify
