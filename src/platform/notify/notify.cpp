/*
 * Connects the process to its service manager through environment variables. FromEnvironment has
 * SocketAddress parse the socket's name and stores address and socket in a Notifier, which Send
 * then uses without looking at the environment again. The watchdog period is read separately, with
 * WatchdogPeriod doing the parsing on plain arguments.
 */
#include "platform/notify/notify.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/text/one_line.h"
#include "platform/text/text.h"

namespace dynamicdns::notify {

std::optional<Address> SocketAddress(std::string_view name) {
  Address result;
  result.address.sun_family = AF_UNIX;
  constexpr std::size_t room = sizeof result.address.sun_path;
  const std::size_t header = offsetof(sockaddr_un, sun_path);
  // A lone "@" fails this test and is then refused below for not starting with "/".
  if (name.size() >= 2 && name.front() == '@') {
    // Abstract names start with a NUL byte and are exactly as long as the address length says.
    const std::string_view abstract = name.substr(1);
    if (abstract.size() + 1 > room) return std::nullopt;
    result.address.sun_path[0] = '\0';
    std::memcpy(result.address.sun_path + 1, abstract.data(), abstract.size());
    // No closing NUL is counted, since it would become part of the name: "@abc" gives the header
    // plus 4 bytes.
    result.length = static_cast<socklen_t>(header + 1 + abstract.size());
    return result;
  }
  if (name.empty() || name.front() != '/' || name.size() + 1 > room) return std::nullopt;
  // The kernel would end the path at an embedded NUL and so reach a different socket.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::memcpy(result.address.sun_path, name.data(), name.size());
  // Counts the closing NUL, which the zeroed address already holds.
  result.length = static_cast<socklen_t>(header + name.size() + 1);
  return result;
}

std::chrono::microseconds WatchdogPeriod(const char* usec, const char* pid, pid_t self) {
  if (usec == nullptr) return {};
  std::uint64_t count = 0;
  if (!text::ParseDecimal(std::string_view(usec), count) || count == 0) return {};
  // A larger count would turn negative in the signed cast below.
  if (count > static_cast<std::uint64_t>(std::chrono::microseconds::max().count())) return {};
  if (pid != nullptr) {
    pid_t owner = 0;
    // A process id that does not parse also means no watchdog.
    if (!text::ParseDecimal(std::string_view(pid), owner) || owner != self) return {};
  }
  return std::chrono::microseconds(static_cast<std::int64_t>(count));
}

Notifier FromEnvironment() {
  Notifier notifier;
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (name == nullptr) return notifier;
  const std::optional<Address> to = SocketAddress(name);
  if (!to) return notifier;
  notifier.to = *to;
  notifier.socket.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  return notifier;
}

std::chrono::microseconds WatchdogFromEnvironment() {
  return WatchdogPeriod(std::getenv("WATCHDOG_USEC"), std::getenv("WATCHDOG_PID"), ::getpid());
}

// The limit applies to the text alone; the prefix adds 7 bytes, so a message has at most 1031.
std::string Status(std::string_view text) { return "STATUS=" + text::OneLine(text, kMaxStatus); }

bool Send(const Notifier& notifier, std::string_view message) {
  if (!notifier.socket) return false;
  // MSG_NOSIGNAL: a service manager that went away must not end us with SIGPIPE.
  const ssize_t sent =
      ::sendto(notifier.socket.Get(), message.data(), message.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&notifier.to.address), notifier.to.length);
  return sent == static_cast<ssize_t>(message.size());
}

}  // namespace dynamicdns::notify
