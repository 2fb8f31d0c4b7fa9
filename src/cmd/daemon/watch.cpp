#include "cmd/daemon/watch.h"

#include <net/if.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <thread>

#include "cmd/daemon/announcements.h"
#include "model/setting.h"
#include "options/options.h"
#include "platform/deadline/deadline.h"
#include "platform/log/log.h"
#include "platform/netlink/netlink.h"
#include "platform/random/random.h"

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kEventsUnavailable =
    "address events unavailable, running on the period only: ";

// The fleet spread in percent of the period, 0 to 50: with it, an event's run first waits a random
// part of ten seconds, as a whole ISP's fleet renumbers at once; without it, an event's run starts
// right after the second in which its events are gathered.
int SpreadPercent() { return static_cast<int>(options::SpreadPercent()); }

// How long learning the addresses there are now may take.
constexpr std::chrono::milliseconds kListLimit{1000};

// Datagrams taken in one go; a flood of events cannot hold off a run that is due.
constexpr int kMostDatagramsAtOnce = 256;

std::uint64_t RandomDraw() {
  static random::Source source = random::Seeded();
  return random::Next(source);
}

// Index of the interface named `name`; an interface that has just gone keeps the index it had.
std::uint32_t IndexOf(AddressWatch& watch, const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return 0;
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index != 0) {
    watch.interface = name;
    watch.ifindex = index;
    return index;
  }
  return name == watch.interface ? watch.ifindex : 0;
}

// What a run would look at now, read from the settings file as a run reads it, but quietly (a
// file that cannot be read is the run's to report) and keeping only the three members it needs:
// the waiting daemon stays small whatever the file holds.
Watched ReadWatched(AddressWatch& watch) {
  const model::Setting setting = model::ReadWatchedSetting(std::string(options::kSettingsPath));
  return {setting.EnabledIPv4, setting.EnabledIPv6, IndexOf(watch, setting.Interface)};
}

// The book of the addresses there are now; an empty one when they cannot be listed, so that
// every address counts as new.
AddressBook Learn() {
  const auto addresses = netlink::ListAddresses(kListLimit, kMostKnown);
  return addresses ? BookOf(*addresses) : AddressBook{};
}

// Something that can change what a run finds happened at `now`: the run falls due, unless events
// start none at present. `waiting`: the daemon waits, rather than begins a run that sees them.
void StartRun(AddressWatch& watch, Clock::time_point now, bool waiting) {
  // Measured from when the events were taken, which is never before the last run ended: after
  // a run, the next event-triggered one waits at least the gathering second, and the floor.
  const EventDecision decision = DecideEvents(
      {.now = now,
       .backing_off = watch.backing_off,
       .registration_busy_until = {},
       .pending = watch.due,
       .floor = watch.floor,
       .spread_percent = SpreadPercent(),
       .draw = SpreadPercent() > 0 && !watch.due && !watch.backing_off ? RandomDraw() : 0});
  watch.floor = decision.floor;
  if (decision.kind == EventDecision::Kind::RunAt) {
    watch.due = decision.at;
  } else if (waiting && watch.held_back) {
    watch.held_back(decision.reason);
  }
}

// Reads the events waiting on the socket into the book and sets the time of a run when one can
// change what a run finds (`waiting` as for StartRun). An overrun lost events: it counts as one,
// and the book is learnt anew.
void TakeEvents(AddressWatch& watch, Clock::time_point now, bool waiting) {
  std::array<std::uint8_t, netlink::kDatagramSize> buffer;
  std::optional<Watched> watched;
  const auto settings = [&] {
    if (!watched) watched = ReadWatched(watch);
    return *watched;
  };
  bool changed = false;
  bool overrun = false;
  for (int taken = 0; taken < kMostDatagramsAtOnce && watch.socket; ++taken) {
    const netlink::Received received = netlink::Receive(watch.socket.Get(), buffer);
    if (received.kind == netlink::Received::Kind::Empty) break;
    if (received.kind == netlink::Received::Kind::Failed) {
      log::Line(std::string(kEventsUnavailable) + received.error);
      watch.socket.Reset();
      break;
    }
    if (received.kind == netlink::Received::Kind::Dropped) continue;
    if (received.kind == netlink::Received::Kind::Overrun) {
      changed = overrun = true;
      continue;
    }
    const netlink::Decoded decoded = netlink::DecodeAddressMessages({buffer.data(), received.size});
    for (const netlink::AddressMessage& message : decoded.addresses) {
      if (TakeInAddressEvent(watch.book, message, settings, watch.choice)) changed = true;
    }
  }
  // Learnt once what was waiting has been read: the list is newer than any of it.
  if (overrun && watch.socket) watch.book = Learn();
  if (changed) StartRun(watch, now, waiting);
}

}  // namespace

AddressWatch StartAddressWatch(std::chrono::nanoseconds period) {
  AddressWatch watch;
  watch.floor.period = period;
  watch.choice = debian::ChoiceInForce();
  netlink::Opened opened = netlink::OpenAddressEvents();
  if (!opened.socket) {
    log::Line(std::string(kEventsUnavailable) + opened.error);
    return watch;
  }
  watch.socket = std::move(opened.socket);
  // Subscribed first, listed second: an address that changes in between shows in the list or
  // as an event after it, never in neither.
  watch.book = Learn();
  return watch;
}

bool SleepUntil(AddressWatch& watch, Clock::time_point until) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (watch.due && *watch.due <= now) return false;
    if (now >= until) return true;
    const Clock::time_point wake = watch.due ? std::min(until, *watch.due) : until;
    if (!watch.socket && !watch.announcements.socket) {
      std::this_thread::sleep_until(wake);
      continue;
    }
    // poll(2) passes over a closed one's -1.
    std::array<pollfd, 2> events{
        {{watch.socket.Get(), POLLIN, 0}, {watch.announcements.socket.Get(), POLLIN, 0}}};
    if (::poll(events.data(), events.size(), deadline::PollTimeout(wake)) > 0) {
      if (events[0].revents != 0) TakeEvents(watch, Clock::now(), true);
      if (events[1].revents != 0 && TakeAnnouncements(watch.announcements)) {
        StartRun(watch, Clock::now(), true);
      }
    }
  }
}

void RunBegins(AddressWatch& watch, bool event_run) {
  const Clock::time_point now = Clock::now();
  if (watch.socket) TakeEvents(watch, now, false);
  if (watch.announcements.socket) TakeAnnouncements(watch.announcements);
  watch.due.reset();
  if (event_run) EventRunBegins(watch.floor, now);
}

}  // namespace dynamicdns::cmd
