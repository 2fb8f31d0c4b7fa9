// When the daemon's timer ticks next. Ticks fall at whole periods after the start; a run that
// outlasts one or more ticks leaves one pending tick behind, never a backlog.
#pragma once

#include <chrono>

#include "platform/deadline/deadline.h"

namespace dynamicdns::cmd {

// The time since the start of the first tick strictly after `elapsed` (the moment the current
// run began), saturating at nanoseconds::max(). The ticks that fell due while the run went on
// collapse into this one: when it is already past, the next run starts at once.
std::chrono::nanoseconds NextTick(std::chrono::nanoseconds period,
                                  std::chrono::nanoseconds elapsed);

// start + offset, saturating at the clock's last time point: a tick is a deadline like any other.
using deadline::At;

}  // namespace dynamicdns::cmd
