// The daemon's watch on the kernel's address events (a build with DYNAMICDNS_WATCH_ADDRESSES): a
// run starts soon after an address that could change what a run finds appears, goes or changes
// state, while the periodic ticks keep their times.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cmd/daemon/announcements.h"
#include "cmd/daemon/decide.h"
#include "cmd/daemon/event_filter.h"
#include "platform/fd/fd.h"

namespace dynamicdns::cmd {

struct AddressWatch {
  fd::Fd socket;                       // none: the daemon runs on its period only
  GatewayAnnouncements announcements;  // none unless the gateway is asked
  AddressBook book;
  std::optional<std::chrono::steady_clock::time_point> due;  // when the event-triggered run starts
  EventFloor floor;       // how soon after the last one an event may start a run
  debian::Choice choice;  // the rule that chooses the IPv6 address, as the runs use it
  // While the daemon backs off from a failing registration service (BacksOff), events start no
  // run, and the next scheduled run sees what they told.
  bool backing_off = false;
  // Told when a decision drops events that came while the daemon waits (EventDecision::Drop).
  std::function<void(EventReason)> held_back;
  // The settings' interface as last found, and its index: the deletions that come with an
  // interface that goes away name an index the name no longer has.
  std::string interface;
  std::uint32_t ifindex = 0;
};

// Opens the events and learns the addresses there are now, for a daemon of this period. When the
// events cannot be opened, says so in one line on standard error and returns a watch without a
// socket.
AddressWatch StartAddressWatch(std::chrono::nanoseconds period);

// Sleeps until `until`, or until an event-triggered run falls due before it, taking the events
// that come meanwhile; true when `until` was reached. Without a socket and without a run due,
// this is a plain sleep until `until`.
bool SleepUntil(AddressWatch& watch, std::chrono::steady_clock::time_point until);

// A run begins: the events so far are what it will see, so none is left waiting for a run.
// `event_run`: the events started it (it counts towards their floor).
void RunBegins(AddressWatch& watch, bool event_run);

}  // namespace dynamicdns::cmd
