#include "cmd/daemon/event_filter.h"

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/deadline/deadline.h"

namespace dynamicdns::cmd {
namespace {

using netlink::AddressMessage;

bool SameAddress(const AddressMessage& a, const AddressMessage& b) {
  return a.family == b.family && a.ifindex == b.ifindex && a.prefixlen == b.prefixlen &&
         a.address == b.address;
}

// Whether two messages of one address agree in everything ViewOf looks at.
bool SameState(const AddressMessage& a, const AddressMessage& b) {
  constexpr std::uint32_t kSeen =
      IFA_F_MANAGETEMPADDR | IFA_F_TEMPORARY | IFA_F_TENTATIVE | IFA_F_DADFAILED | IFA_F_DEPRECATED;
  return a.scope == b.scope && (a.flags & kSeen) == (b.flags & kSeen) &&
         a.preferred_ended == b.preferred_ended;
}

// The entry as the book keeps it: an address that is there.
AddressMessage Present(AddressMessage message) {
  message.deleted = false;
  return message;
}

// An IPv6 address as the rules see it.
debian::AddressState StateOf(const AddressMessage& message) {
  debian::AddressState state;
  state.inet6 = message.family == AF_INET6;
  switch (message.scope) {
    case RT_SCOPE_UNIVERSE:
      state.scope = "global";
      break;
    case RT_SCOPE_LINK:
      state.scope = "link";
      break;
    case RT_SCOPE_HOST:
      state.scope = "host";
      break;
    default:
      state.scope = "site";
      break;
  }
  state.bytes = message.address;
  state.parsed = true;
  state.mngtmpaddr = (message.flags & IFA_F_MANAGETEMPADDR) != 0;
  state.temporary = (message.flags & IFA_F_TEMPORARY) != 0;
  state.tentative = (message.flags & IFA_F_TENTATIVE) != 0;
  state.dadfailed = (message.flags & IFA_F_DADFAILED) != 0;
  state.deprecated = (message.flags & IFA_F_DEPRECATED) != 0 || message.preferred_ended;
  return state;
}

}  // namespace

AddressBook BookOf(const std::vector<AddressMessage>& addresses) {
  AddressBook book;
  for (const AddressMessage& address : addresses) {
    if (book.known.size() == kMostKnown) break;
    if (!address.deleted) book.known.push_back(address);
  }
  return book;
}

bool Candidate(const AddressMessage& message, const debian::Choice& choice) {
  if (message.scope != RT_SCOPE_UNIVERSE) return false;
  if (message.family == AF_INET) return true;
  if (message.family != AF_INET6) return false;
  return debian::Takes(debian::Judge(choice, StateOf(message)));
}

View ViewOf(const AddressMessage* message, const Watched& watched, const debian::Choice& choice) {
  if (message == nullptr || !Candidate(*message, choice)) return View::NotTaken;
  // The public IPv4 address comes from the echo service: a new global address anywhere (a new
  // lease on the uplink) may come with a new one, whatever its state.
  if (message->family == AF_INET) return watched.ipv4 ? View::Current : View::NotTaken;
  if (!watched.ipv6 || watched.ipv6_ifindex == 0 || message->ifindex != watched.ipv6_ifindex) {
    return View::NotTaken;
  }
  // As the lookup's selection judges it (Candidate): a deprecated address that the rule still
  // takes ranks lower.
  return debian::Judge(choice, StateOf(*message)) == debian::Verdict::TakenDeprecated
             ? View::Deprecated
             : View::Current;
}

Change Apply(AddressBook& book, const AddressMessage& message) {
  Change change;
  const auto known = std::find_if(book.known.begin(), book.known.end(),
                                  [&](const AddressMessage& a) { return SameAddress(a, message); });
  if (known != book.known.end()) change.before = *known;
  if (message.deleted) {
    if (known == book.known.end()) {
      change.before = Present(message);
    } else {
      book.known.erase(known);
    }
    return change;
  }
  change.after = message;
  if (known != book.known.end()) {
    *known = message;
  } else if (book.known.size() < kMostKnown) {
    book.known.push_back(message);
  }
  return change;
}

bool TakeInAddressEvent(AddressBook& book, const AddressMessage& message,
                        const std::function<Watched()>& watched, const debian::Choice& choice) {
  const Change change = Apply(book, message);
  const bool before = change.before && Candidate(*change.before, choice);
  const bool after = change.after && Candidate(*change.after, choice);
  if (!before && !after) return false;
  // A renewal: whatever the settings, every run sees the address as before.
  if (change.before && change.after && SameState(*change.before, *change.after)) return false;
  const Watched now = watched();
  return ViewOf(change.before ? &*change.before : nullptr, now, choice) !=
         ViewOf(change.after ? &*change.after : nullptr, now, choice);
}

std::chrono::milliseconds EventSpread(int spread_percent, std::uint64_t draw) {
  if (spread_percent <= 0) return std::chrono::milliseconds::zero();
  const auto most = std::chrono::duration_cast<std::chrono::milliseconds>(kMostEventSpread);
  return std::chrono::milliseconds(draw % static_cast<std::uint64_t>(most.count() + 1));
}

std::chrono::steady_clock::time_point EventRunAt(
    std::optional<std::chrono::steady_clock::time_point> pending,
    std::chrono::steady_clock::time_point now, std::chrono::milliseconds spread,
    EventFloor& floor) {
  if (floor.last_event && now - *floor.last_event >= floor.period) {
    floor.gap = kGatherEvents;
    floor.last_run.reset();
  }
  floor.last_event = now;
  if (pending) return *pending;
  const std::chrono::steady_clock::time_point soonest = now + kGatherEvents + spread;
  if (!floor.last_run) return soonest;
  return std::max(soonest, deadline::At(*floor.last_run, floor.gap));
}

void EventRunBegins(EventFloor& floor, std::chrono::steady_clock::time_point now) {
  floor.last_run = now;
  // Doubled while that stays below the period (so it cannot overflow), the period after that.
  floor.gap = floor.gap < floor.period / 2 ? floor.gap * 2 : std::max(floor.period, floor.gap);
}

}  // namespace dynamicdns::cmd
