// Whether a machine answers on the link: the kernel's neighbour table, as the ip utility shows it
// (`ip -json neigh show to <address> dev <interface>`), after a probe when the table has no
// answer from it yet; and, before anything is asked or sent, whether the address is on that link
// at all (`ip -json route get <address> oif <interface>`).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace dynamicdns::debian {

struct Neighbour {
  bool answers = false;
  std::string state;  // the entry's state as the utility names it ("FAILED"); "none": no entry
  // False when the kernel would not send to the address straight on the interface's link;
  // nothing was then asked of the table or sent.
  bool on_link = true;
  std::string route;  // not on the link: the route the kernel has for it there (see Route)
};

// Reads the entry of `address` on interface `name` from the utility's output: it answers when
// the entry has a link-layer address and a state other than INCOMPLETE and FAILED.
Neighbour ReadNeighbour(std::string_view output, std::string_view address);

// How the kernel would send a datagram to an address out of one interface only.
struct Route {
  bool on_link = false;  // straight to the address on the interface's link, no router between
  // Not on the link, as the log names the route: "via fe80::1" (through that router), "local"
  // (or another type the utility names: the address is not another machine's), "dev lo" (out
  // of another interface), "none" (the kernel has no route to it there), "unknown" (the utility
  // could not tell).
  std::string route;
};

// Reads the route of the utility's `ip -json route get <address> oif <name>`: on the link when
// it goes out of `name` to no gateway and is an ordinary (unicast) route.
Route ReadRoute(std::string_view output, std::string_view name);

// How long a probe waits for the answer: neighbour discovery asks three times a second apart,
// and a machine that is there answers the first in milliseconds.
inline constexpr std::chrono::milliseconds kProbeWait{1500};

// Asks the kernel's route to the address out of interface `name`; when it is on that link, asks
// the table; when the machine has not answered, sends one empty UDP datagram to its discard port
// (9), which makes the kernel ask the link, and reads the table again until the machine answers or
// kProbeWait has passed. The datagram goes out of `name` only, with hop limit 1: no router passes
// it on. Each run of the utility may last `limit`.
Neighbour AskNeighbour(const std::string& program, const std::string& name,
                       const std::string& address, std::chrono::milliseconds limit);

}  // namespace dynamicdns::debian
