// The service manager's notification protocol (sd_notify(3)) without libsystemd: one datagram of
// "NAME=value" lines to the AF_UNIX socket that NOTIFY_SOCKET names. Without that variable nothing
// is sent and nothing changes.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd/fd.h"

namespace dynamicdns::notify {

// A socket address and its length, as sendto(2) takes them.
struct Address {
  sockaddr_un address{};
  socklen_t length = 0;
};

// The address NOTIFY_SOCKET names: a file system path ("/run/systemd/notify") or, after a leading
// "@", a name in the abstract namespace. Nothing for an empty or relative name, or one too long.
std::optional<Address> SocketAddress(std::string_view name);

// How often the service manager wants to hear WATCHDOG=1, from the values of WATCHDOG_USEC (a
// positive decimal count of microseconds) and WATCHDOG_PID (when given, the watchdog is this
// process's only when it is `self`); zero when there is no watchdog. A null pointer is an unset
// variable.
std::chrono::microseconds WatchdogPeriod(const char* usec, const char* pid, pid_t self);

// Where this process's notifications go; holds no socket when there is nowhere to send them.
struct Notifier {
  fd::Fd socket;
  Address to;
};

// The notifier for NOTIFY_SOCKET, with its socket opened (close-on-exec, so a child never holds
// it).
Notifier FromEnvironment();

// The watchdog period of this process (WATCHDOG_USEC, WATCHDOG_PID); zero when there is none.
std::chrono::microseconds WatchdogFromEnvironment();

// The longest status text a STATUS= message carries.
inline constexpr std::size_t kMaxStatus = 1024;

// The STATUS= message for text, made one line of at most kMaxStatus bytes (text::OneLine):
// whatever the text holds, the datagram carries this one field and no other.
std::string Status(std::string_view text);

// Sends one message ("READY=1", "STATUS=...", several lines joined by line breaks); does nothing
// without a socket. Only async-signal-safe calls, so a signal handler may use it. Returns whether
// the datagram was sent.
bool Send(const Notifier& notifier, std::string_view message);

}  // namespace dynamicdns::notify
