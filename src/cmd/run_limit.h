// How long one update run may last: the sum of the limits of the steps it takes in turn.
#pragma once

#include <chrono>
#include <cstddef>

namespace dynamicdns::cmd {

// A run that asks `echo_services` echo services in turn: each of them and the registration
// request one whole HTTP exchange at the client's limit, the ip utility at its limit, and a
// margin for the rest (the settings file read and written, the network module loaded, the run's
// process started and reaped).
std::chrono::nanoseconds LongestRun(std::size_t echo_services);

// The same for this build: its echo service and every fallback service.
std::chrono::nanoseconds LongestRun();

}  // namespace dynamicdns::cmd
