// Whether a machine answers on the link: the kernel's neighbour table, as the ip utility shows it
// (`ip -json neigh show to <address> dev <interface>`), after a probe when the table has no
// answer from it yet.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace dynamicdns::debian {

struct Neighbour {
  bool answers = false;
  std::string state;  // the entry's state as the utility names it ("FAILED"); "none": no entry
};

// Reads the entry of `address` on interface `name` from the utility's output: it answers when
// the entry has a link-layer address and a state other than INCOMPLETE and FAILED.
Neighbour ReadNeighbour(std::string_view output, std::string_view address);

// How long a probe waits for the answer: neighbour discovery asks three times a second apart,
// and a machine that is there answers the first in milliseconds.
inline constexpr std::chrono::milliseconds kProbeWait{1500};

// Asks the table; when the machine has not answered, sends one empty UDP datagram to its discard
// port (9), which makes the kernel ask the link, and reads the table again until the machine
// answers or kProbeWait has passed. Each run of the utility may last `limit`.
Neighbour AskNeighbour(const std::string& program, const std::string& name,
                       const std::string& address, std::chrono::milliseconds limit);

}  // namespace dynamicdns::debian
