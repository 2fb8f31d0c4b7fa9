// Which of the kernel's address events can change what a run finds, and when the run they call
// for starts. The choice mirrors the lookups: any global IPv4 address may come with a new public
// address; on the settings' interface, the IPv6 addresses that the rule in force could take
// (debian::Judge, which the lookup's selection uses too).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/netlink/netlink.h"
#include "tools/debian/rules.h"

namespace dynamicdns::cmd {

// What a run looks at, from the settings file as it is when the events come.
struct Watched {
  bool ipv4 = false;               // enabledIPv4
  bool ipv6 = false;               // enabledIPv6
  std::uint32_t ipv6_ifindex = 0;  // index of the settings' interface; 0 when it names none
};

// The addresses last heard of. Every router advertisement and every DHCP renewal sends the
// address it renews again with new lifetimes; the book tells such a renewal, which changes
// nothing a run finds, from an address that appears, goes or changes state.
struct AddressBook {
  std::vector<netlink::AddressMessage> known;  // at most kMostKnown
};

// A host with more addresses than this keeps the rest unknown: their renewals then count as
// changes, which costs a run each and misses nothing.
inline constexpr std::size_t kMostKnown = 1024;

// The book of the addresses there are now.
AddressBook BookOf(const std::vector<netlink::AddressMessage>& addresses);

// Whether an address, as one of its messages tells it, can be what some settings make a run take:
// a global IPv4 address, or an IPv6 address that the rule takes.
bool Candidate(const netlink::AddressMessage& message, const debian::Choice& choice = {});

// How a run with these settings and this rule sees an address: not at all, or taken (as a
// current or a deprecated address). A null message is an address that is not there.
enum class View { NotTaken, Current, Deprecated };
View ViewOf(const netlink::AddressMessage* message, const Watched& watched,
            const debian::Choice& choice = {});

// The book's entry for the message's address before the message and after it (nothing when the
// address is unknown or gone); the book is updated. A deletion of an unknown address takes the
// deleted address as it was.
struct Change {
  std::optional<netlink::AddressMessage> before;
  std::optional<netlink::AddressMessage> after;
};
Change Apply(AddressBook& book, const netlink::AddressMessage& message);

// Takes one event into the book. True when it can change what a run finds: an address that a
// run with these settings takes appeared or went, became usable (it was tentative), became
// deprecated or current again, under the rule in force. `watched` is asked only when the answer
// depends on the settings.
bool TakeInAddressEvent(AddressBook& book, const netlink::AddressMessage& message,
                        const std::function<Watched()>& watched, const debian::Choice& choice = {});

// The wait from the first event to its run: the events of that second come to one run.
inline constexpr std::chrono::seconds kGatherEvents{1};

// The most an event-triggered run waits on top of kGatherEvents when the fleet is spread: a
// whole provider's hosts see a renumbering at the same moment.
inline constexpr std::chrono::seconds kMostEventSpread{10};

// The extra wait of an event-triggered run: none when spread_percent is 0 or less, otherwise
// `draw` (a random number) spread evenly over 0 to kMostEventSpread, in whole milliseconds.
std::chrono::milliseconds EventSpread(int spread_percent, std::uint64_t draw);

// How often event-started runs may come: after the first run of a burst, each further one waits
// at least twice as long after the one before as that one waited (1 s, 2 s, 4 s, ...), never
// more than the period; a whole period without events starts a burst afresh. A neighbour that
// sends router advertisements, or a link that flaps, so costs a few runs, not one a second.
struct EventFloor {
  std::chrono::nanoseconds period{0};  // the daemon's period: the longest gap, and the reset
  std::chrono::nanoseconds gap{kGatherEvents};  // the least wait after the last event run
  std::optional<std::chrono::steady_clock::time_point> last_run{};    // the last event run began
  std::optional<std::chrono::steady_clock::time_point> last_event{};  // the last event for a run
};

// When the run for an event noticed at `now` starts: at the time already set when a run is
// pending, otherwise kGatherEvents plus `spread` after now, and never before the floor allows.
std::chrono::steady_clock::time_point EventRunAt(
    std::optional<std::chrono::steady_clock::time_point> pending,
    std::chrono::steady_clock::time_point now, std::chrono::milliseconds spread, EventFloor& floor);

// An event-started run begins at `now`: the next one waits twice as long after it.
void EventRunBegins(EventFloor& floor, std::chrono::steady_clock::time_point now);

}  // namespace dynamicdns::cmd
