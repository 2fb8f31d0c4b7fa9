// The host's default IPv4 gateway, from the kernel's routing table as procfs shows it (route):
// one read of a small text file, no child process and no socket.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dynamicdns::route {

struct Gateway {
  std::array<std::uint8_t, 4> address{};  // network order
  std::string interface;                  // the interface the route goes out of

  bool operator==(const Gateway&) const = default;
};

// The gateway of the default route in the table's text: of the routes to 0.0.0.0/0 that are up
// and go through a gateway, the one of the lowest metric (the first of equals). Nothing when
// there is none, or the text is not such a table.
std::optional<Gateway> DefaultGatewayOf(std::string_view table);

// The same read from `path` (at most 1 MiB of it); nothing when it cannot be read. The default is
// the process's own view of its network namespace, which a service sandboxed with
// ProcSubset=pid still sees, where /proc/net is hidden.
std::optional<Gateway> DefaultGateway(const char* path = "/proc/self/net/route");

// The address as dotted decimal text.
std::string DottedQuad(std::array<std::uint8_t, 4> address);

}  // namespace dynamicdns::route
