/*
 * Checks which kernel address events start a run and how long such a run waits. ViewOf judges one
 * address under the watched settings and the IPv6 rule, and TakeInAddressEvent compares that view
 * with the one remembered in an AddressBook, so that a change counts and a renewal does not.
 * EventRunAt then sets the start, and EventRunBegins must be told of each start for the gaps to
 * grow. One test holds the watch against debian::SelectIPv6, because the two have to agree on what
 * is taken.
 */
#include "cmd/daemon/event_filter.h"

#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "netlink_messages.h"
#include "tools/debian/debian.h"

namespace dynamicdns::cmd {
namespace {

using netlink::AddressMessage;
using std::chrono::milliseconds;
using testing_support::IPv4Array;
using testing_support::IPv6Array;

constexpr std::uint32_t kWan = 3;
constexpr std::uint32_t kOther = 4;
// IPv4 and IPv6 are both enabled. The interface index matters to IPv6 alone, as the cases below
// show.
const Watched kBoth{true, true, kWan};

// Defaults to the watched interface, so a case that is not taken fails on its flags or scope
// unless it names another interface.
AddressMessage V6(const char* address, std::uint32_t flags, std::uint8_t scope = RT_SCOPE_UNIVERSE,
                  std::uint32_t ifindex = kWan) {
  AddressMessage message;
  message.family = AF_INET6;
  message.prefixlen = 64;
  message.scope = scope;
  message.flags = flags;
  message.ifindex = ifindex;
  message.address = IPv6Array(address);
  return message;
}

// Defaults to an interface other than the watched one, so the IPv4 cases also show that IPv4
// counts wherever it appears.
AddressMessage V4(const char* address, std::uint8_t scope = RT_SCOPE_UNIVERSE,
                  std::uint32_t ifindex = kOther) {
  AddressMessage message;
  message.family = AF_INET;
  message.prefixlen = 24;
  message.scope = scope;
  message.ifindex = ifindex;
  message.address = IPv4Array(address);
  return message;
}

AddressMessage Deleted(AddressMessage message) {
  message.deleted = true;
  return message;
}

AddressMessage PreferredEnded(AddressMessage message) {
  message.preferred_ended = true;
  return message;
}

constexpr std::uint32_t kManaged = IFA_F_MANAGETEMPADDR;

// An address has to pass family, interface, scope and flags before its view is more than NotTaken.
// Under the default rule a deprecated IPv6 address is still taken but seen as Deprecated, so the
// step from Current counts as a change. IPv4 flags are not read that way: IFA_F_SECONDARY has the
// same bit as IFA_F_TEMPORARY, and a secondary IPv4 address is taken.
TEST(EventFilterTest, SeesAnAddressAsTheLookupsWould) {
  const struct {
    const char* name;
    AddressMessage message;
    Watched watched;
    View want;
  } cases[] = {
      {"managed global IPv6 on the interface", V6("2001:db8::1", kManaged), kBoth, View::Current},
      {"unique-local counts too", V6("fd00::1", kManaged), kBoth, View::Current},
      {"deprecated by its flag", V6("2001:db8::1", kManaged | IFA_F_DEPRECATED), kBoth,
       View::Deprecated},
      {"deprecated by its preferred lifetime", PreferredEnded(V6("2001:db8::1", kManaged)), kBoth,
       View::Deprecated},
      {"not managed", V6("2001:db8::1", 0), kBoth, View::NotTaken},
      {"temporary", V6("2001:db8::1", IFA_F_TEMPORARY), kBoth, View::NotTaken},
      {"tentative", V6("2001:db8::1", kManaged | IFA_F_TENTATIVE), kBoth, View::NotTaken},
      {"optimistic is still tentative",
       V6("2001:db8::1", kManaged | IFA_F_TENTATIVE | IFA_F_OPTIMISTIC), kBoth, View::NotTaken},
      {"dadfailed", V6("2001:db8::1", kManaged | IFA_F_DADFAILED), kBoth, View::NotTaken},
      {"link-local", V6("fe80::1", kManaged, RT_SCOPE_LINK), kBoth, View::NotTaken},
      {"another interface", V6("2001:db8::1", kManaged, RT_SCOPE_UNIVERSE, kOther), kBoth,
       View::NotTaken},
      {"IPv6 not enabled", V6("2001:db8::1", kManaged), {true, false, kWan}, View::NotTaken},
      {"no such interface",
       V6("2001:db8::1", kManaged, RT_SCOPE_UNIVERSE, 0),
       {true, true, 0},
       View::NotTaken},
      {"global IPv4 on any interface", V4("198.51.100.7"), kBoth, View::Current},
      {"deprecated IPv4 is still there", V4("198.51.100.7"), kBoth, View::Current},
      {"secondary IPv4 (the temporary flag's bit)",
       [] {
         AddressMessage m = V4("198.51.100.8");
         m.flags = IFA_F_SECONDARY;
         return m;
       }(),
       kBoth, View::Current},
      {"IPv4 of host scope", V4("127.0.0.2", RT_SCOPE_HOST), kBoth, View::NotTaken},
      {"IPv4 of link scope", V4("169.254.0.2", RT_SCOPE_LINK), kBoth, View::NotTaken},
      {"IPv4 not enabled", V4("198.51.100.7"), {false, true, kWan}, View::NotTaken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ViewOf(&c.message, c.watched), c.want);
  }
  // A null message stands for an address that is not there.
  EXPECT_EQ(ViewOf(nullptr, kBoth), View::NotTaken);
}

// The same address as `ip -json a` shows it, on an interface named "wan".
std::string AsIpJson(const AddressMessage& m, const char* local) {
  std::string entry = std::string(R"({"family":"inet6","local":")") + local +
                      R"(","prefixlen":64,"scope":")" +
                      (m.scope == RT_SCOPE_UNIVERSE ? "global" : "link") + "\"";
  const struct {
    std::uint32_t flag;
    const char* key;
  } keys[] = {{IFA_F_TEMPORARY, "temporary"},
              {IFA_F_TENTATIVE, "tentative"},
              {IFA_F_DADFAILED, "dadfailed"},
              {IFA_F_DEPRECATED, "deprecated"},
              {IFA_F_MANAGETEMPADDR, "mngtmpaddr"}};
  for (const auto& k : keys) {
    if (m.flags & k.flag) entry += std::string(",\"") + k.key + "\":true";
  }
  const bool preferred_ended = m.preferred_ended || (m.flags & IFA_F_DEPRECATED) != 0;
  entry += std::string(",\"valid_life_time\":3600,\"preferred_life_time\":") +
           (preferred_ended ? "0" : "1800") + "}";
  return R"([{"ifindex":3,"ifname":"wan","addr_info":[)" + entry + "]}]";
}

TEST(EventFilterTest, TakesWhatTheIPv6ChoiceTakes) {
  // Every combination of the marks the rules look at, under every rule, for an address with the
  // host part a suffix names and for one without: an address the watch sees as taken is one the
  // lookup returns (or, under host:, whose prefix it takes), and one it does not see is one the
  // lookup never returns.
  const std::uint32_t marks[] = {IFA_F_MANAGETEMPADDR, IFA_F_TEMPORARY, IFA_F_TENTATIVE,
                                 IFA_F_DADFAILED, IFA_F_DEPRECATED};
  const struct {
    const char* rule;
    const char* taken;  // what the lookup gives when it takes 2001:db8::1
  } rules[] = {{"mngtmpaddr", "2001:db8::1"},
               {"stable", "2001:db8::1"},
               {"suffix:::1", "2001:db8::1"},
               {"suffix:::2", nullptr},
               {"host:::9", "2001:db8::9"}};
  for (const auto& rule : rules) {
    const std::optional<debian::Choice> choice = debian::ParseChoice(rule.rule);
    ASSERT_TRUE(choice.has_value());
    // Without this a rule under which nothing was ever taken would pass every comparison. It also
    // shows that suffix:::2 takes no form of this address.
    bool some_taken = false;
    // The bits of set pick the marks: 5 marks give 32 sets, and with two scopes that makes 64
    // addresses for each rule. For example, set = 5 is managed and tentative.
    for (std::uint32_t set = 0; set < (1u << std::size(marks)); ++set) {
      for (const std::uint8_t scope : {RT_SCOPE_UNIVERSE, RT_SCOPE_LINK}) {
        std::uint32_t flags = 0;
        for (std::size_t i = 0; i < std::size(marks); ++i) {
          if (set & (1u << i)) flags |= marks[i];
        }
        const AddressMessage message = V6("2001:db8::1", flags, scope);
        SCOPED_TRACE(testing::Message() << rule.rule << " " << AsIpJson(message, "2001:db8::1"));
        const bool taken = ViewOf(&message, kBoth, *choice) != View::NotTaken;
        some_taken = some_taken || taken;
        EXPECT_EQ(debian::SelectIPv6(AsIpJson(message, "2001:db8::1"), "wan", *choice).address,
                  taken ? rule.taken : "");
      }
    }
    EXPECT_EQ(some_taken, rule.taken != nullptr) << rule.rule;
  }
}

// Each event is fed in twice, first as an address that appears and then as the same one going
// away. Both must give the same answer, because losing an address the rule takes matters as much
// as gaining it. A suffix compares the host part alone, so the prefix 2001:db8:a:: does not
// matter.
TEST(EventFilterTest, UnderEachRuleTheEventsOfWhatItTakesStartRuns) {
  const auto choice = [](const char* text) { return debian::ParseChoice(text).value(); };
  const auto watched = [] { return kBoth; };
  const struct {
    const char* name;
    const char* rule;
    AddressMessage event;
    bool want;
  } cases[] = {
      {"a static address under mngtmpaddr", "mngtmpaddr", V6("2001:db8::5", 0), false},
      {"a static address under stable", "stable", V6("2001:db8::5", 0), true},
      {"a temporary address under stable", "stable", V6("2001:db8::5", IFA_F_TEMPORARY), false},
      {"a deprecated address under stable", "stable", V6("2001:db8::5", IFA_F_DEPRECATED), false},
      {"the suffix's host part", "suffix:::1:2", V6("2001:db8:a::1:2", 0), true},
      {"another host part", "suffix:::1:2", V6("2001:db8:a::1:3", 0), false},
      {"the prefix host: builds on", "host:::9", V6("2001:db8::5", 0), true},
      {"on another interface", "stable", V6("2001:db8::5", 0, RT_SCOPE_UNIVERSE, kOther), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AddressBook book;
    EXPECT_EQ(TakeInAddressEvent(book, c.event, watched, choice(c.rule)), c.want) << "appears";
    EXPECT_EQ(TakeInAddressEvent(book, Deleted(c.event), watched, choice(c.rule)), c.want)
        << "goes";
  }
  // Under stable, an address that becomes deprecated is no longer taken: a run follows.
  AddressBook book = BookOf({V6("2001:db8::5", 0)});
  EXPECT_TRUE(
      TakeInAddressEvent(book, PreferredEnded(V6("2001:db8::5", 0)), watched, choice("stable")));
}

// The events of a case run through one book in order, and an answer is true when the view differs
// from the one before. In the first case the views go NotTaken, Current, Current, Deprecated,
// Deprecated, gone, which gives three changes. An address the book does not know is judged on
// removal by its own message, so the loss of a managed one still counts.
TEST(EventFilterTest, CountsChangesNotRenewals) {
  const AddressMessage managed = V6("2001:db8::1", kManaged);
  const AddressMessage other_managed = V6("2001:db8::2", kManaged);
  const struct {
    const char* name;
    std::vector<AddressMessage> events;
    std::vector<bool> want;
  } cases[] = {
      {"tentative, usable, renewed, deprecated, renewed, gone",
       {V6("2001:db8::1", kManaged | IFA_F_TENTATIVE), managed, managed,
        V6("2001:db8::1", kManaged | IFA_F_DEPRECATED),
        V6("2001:db8::1", kManaged | IFA_F_DEPRECATED), Deleted(managed)},
       {false, true, false, true, false, true}},
      {"deprecated, then current again",
       {managed, PreferredEnded(managed), managed},
       {true, true, true}},
      {"a new prefix: the new address appears, the old one goes",
       {managed, other_managed, Deleted(managed)},
       {true, true, true}},
      {"the mark taken away and given back",
       {managed, V6("2001:db8::1", 0), managed},
       {true, true, true}},
      {"temporary addresses come and go",
       {V6("2001:db8::9", IFA_F_TEMPORARY), V6("2001:db8::9", IFA_F_TEMPORARY | IFA_F_DEPRECATED),
        Deleted(V6("2001:db8::9", IFA_F_TEMPORARY))},
       {false, false, false}},
      {"tentative and gone before it was usable",
       {V6("2001:db8::1", kManaged | IFA_F_TENTATIVE),
        Deleted(V6("2001:db8::1", kManaged | IFA_F_TENTATIVE))},
       {false, false}},
      {"duplicate found",
       {V6("2001:db8::1", kManaged | IFA_F_TENTATIVE),
        V6("2001:db8::1", kManaged | IFA_F_DADFAILED)},
       {false, false}},
      {"link-local",
       {V6("fe80::1", kManaged, RT_SCOPE_LINK), Deleted(V6("fe80::1", 0, RT_SCOPE_LINK))},
       {false, false}},
      {"another interface",
       {V6("2001:db8::1", kManaged, RT_SCOPE_UNIVERSE, kOther),
        Deleted(V6("2001:db8::1", kManaged, RT_SCOPE_UNIVERSE, kOther))},
       {false, false}},
      {"the same address on another interface is another address",
       {managed, V6("2001:db8::1", kManaged, RT_SCOPE_UNIVERSE, kOther), Deleted(managed)},
       {true, false, true}},
      {"IPv4: appears, renewed, goes",
       {V4("198.51.100.7"), V4("198.51.100.7"), Deleted(V4("198.51.100.7"))},
       {true, false, true}},
      {"IPv4 of host scope", {V4("127.0.0.2", RT_SCOPE_HOST)}, {false}},
      {"an unknown address that goes, as it was", {Deleted(managed)}, {true}},
      {"an unknown temporary address that goes",
       {Deleted(V6("2001:db8::9", IFA_F_TEMPORARY))},
       {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AddressBook book;
    // Keeps the index below inside both lists when a case is edited.
    ASSERT_EQ(c.events.size(), c.want.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(TakeInAddressEvent(book, c.events[i], [] { return kBoth; }), c.want[i]);
    }
  }
}

// The settings come through a callback, and the counter shows when it is called. Events that
// cannot be taken under any settings, and renewals that leave the view as it was, must be settled
// before the call, so frequent kernel messages do not cause a read each time.
TEST(EventFilterTest, ReadsTheSettingsOnlyForAddressesARunCouldTake) {
  AddressBook book;
  int asked = 0;
  const auto watched = [&] {
    ++asked;
    return Watched{false, false, kWan};
  };
  EXPECT_FALSE(TakeInAddressEvent(book, V6("fe80::1", 0, RT_SCOPE_LINK), watched));
  EXPECT_FALSE(TakeInAddressEvent(book, V6("2001:db8::9", IFA_F_TEMPORARY), watched));
  EXPECT_FALSE(TakeInAddressEvent(book, V4("127.0.0.2", RT_SCOPE_HOST), watched));
  EXPECT_EQ(asked, 0);
  // A renewal of a known address: every run sees it as before, whatever the settings say.
  AddressBook known = BookOf({V6("2001:db8::1", kManaged), V4("198.51.100.7")});
  // The flags differ from those in the book, but IFA_F_PERMANENT is not a mark the view depends
  // on, so this is still a renewal.
  AddressMessage renewed = V6("2001:db8::1", kManaged | IFA_F_PERMANENT);
  EXPECT_FALSE(TakeInAddressEvent(known, renewed, watched));
  EXPECT_FALSE(TakeInAddressEvent(known, V4("198.51.100.7"), watched));
  EXPECT_EQ(asked, 0);
  // With both families off in the settings, nothing a run finds can change.
  EXPECT_FALSE(TakeInAddressEvent(book, V6("2001:db8::1", kManaged), watched));
  EXPECT_FALSE(TakeInAddressEvent(book, V4("198.51.100.7"), watched));
  EXPECT_EQ(asked, 2);
}

// BookOf skips deleted messages, so one address is known at the start. Seeding the book matters:
// with an empty one, the first renewal of an address already there would look like a new address
// and start a run.
TEST(EventFilterTest, TheBookStartsFromTheAddressesThereAreAndIsBounded) {
  const AddressMessage managed = V6("2001:db8::1", kManaged);
  AddressBook book = BookOf({managed, Deleted(V4("198.51.100.7"))});
  ASSERT_EQ(book.known.size(), 1u);
  // Known from the list: its renewal changes nothing; the IPv4 address was not there.
  EXPECT_FALSE(TakeInAddressEvent(book, managed, [] { return kBoth; }));
  EXPECT_TRUE(TakeInAddressEvent(book, V4("198.51.100.7"), [] { return kBoth; }));

  std::vector<AddressMessage> many;
  // The bound is inclusive, so the list has one address more than the book can hold. The index
  // fills the last two bytes to keep the addresses distinct: 300 gives 10.0.1.44.
  for (std::size_t i = 0; i <= kMostKnown; ++i) {
    AddressMessage m = V4("10.0.0.0");
    m.address[2] = static_cast<std::uint8_t>(i >> 8);
    m.address[3] = static_cast<std::uint8_t>(i);
    many.push_back(m);
  }
  book = BookOf(many);
  EXPECT_EQ(book.known.size(), kMostKnown);
  // The one left out is unknown: its renewal counts as a change, and it finds no room.
  EXPECT_TRUE(TakeInAddressEvent(book, many.back(), [] { return kBoth; }));
  EXPECT_TRUE(TakeInAddressEvent(book, many.back(), [] { return kBoth; }));
  EXPECT_FALSE(TakeInAddressEvent(book, many.front(), [] { return kBoth; }));
  EXPECT_EQ(book.known.size(), kMostKnown);
}

// The percentage just switches the spread on: 1 and 50 both use draw % 10001 ms, so the result
// runs from 0 to 10000 ms. Zero and negative percentages give none. A draw of 10001 wraps to 0,
// and 12345 gives 2344.
TEST(EventFilterTest, AnEventsRunWaitsTheGatheringSecondAndTheSpread) {
  const struct {
    int percent;
    std::uint64_t draw;
    milliseconds want;
  } spreads[] = {
      {0, 12345, milliseconds(0)},
      {-1, 12345, milliseconds(0)},
      {1, 0, milliseconds(0)},
      {1, 10000, milliseconds(10000)},
      {50, 10001, milliseconds(0)},
      {50, 12345, milliseconds(2344)},
      {50, UINT64_MAX, milliseconds(UINT64_MAX % 10001)},
  };
  for (const auto& s : spreads) {
    SCOPED_TRACE(testing::Message() << s.percent << "% " << s.draw);
    EXPECT_EQ(EventSpread(s.percent, s.draw), s.want);
  }

  const std::chrono::steady_clock::time_point now(std::chrono::seconds(100));
  EventFloor floor{.period = std::chrono::seconds(300)};
  // No run has begun under this floor, so the gathering second and the spread alone decide: 1000 +
  // 2500 = 3500 ms.
  EXPECT_EQ(EventRunAt(std::nullopt, now, milliseconds(0), floor), now + std::chrono::seconds(1));
  EXPECT_EQ(EventRunAt(std::nullopt, now, milliseconds(2500), floor), now + milliseconds(3500));
  // Later events join the run already set.
  EXPECT_EQ(EventRunAt(now + milliseconds(300), now + milliseconds(900), milliseconds(0), floor),
            now + milliseconds(300));
}

// Simulates the clock in steps of half a second. With a period of 60 s the runs come at 1, 3, 7,
// 15, 31 and 63 s; the next gap would be 64 s, is cut to 60 s and falls outside the two minutes.
// With a period of 1 s the gap cannot grow, and the runs stay a second apart.
TEST(EventFilterTest, EachFurtherEventRunWaitsTwiceAsLongUpToThePeriod) {
  using std::chrono::seconds;
  const std::chrono::steady_clock::time_point start(seconds(1000));
  for (const seconds period : {seconds(60), seconds(1)}) {
    SCOPED_TRACE(period.count());
    EventFloor floor{.period = period};
    // An event every half second for two minutes, each run starting as soon as it may: the runs
    // come 1 s after the first event, then 2 s, 4 s, ... after each other, never more than a
    // period apart.
    std::optional<std::chrono::steady_clock::time_point> due;
    std::vector<std::chrono::steady_clock::time_point> runs;
    for (auto now = start; now < start + seconds(120); now += milliseconds(500)) {
      // A due run starts before the event of the same moment is taken in, so that event belongs to
      // the next run. At 1 s the first run begins, and the event then sets the second for 3 s.
      if (due && *due <= now) {
        runs.push_back(*due);
        // The floor has to learn of the start before the next EventRunAt, or the gap would not be
        // measured from this run. Clearing due afterwards matters too, since a later event would
        // otherwise join a run that has already begun.
        EventRunBegins(floor, *due);
        due.reset();
      }
      due = EventRunAt(due, now, milliseconds(0), floor);
    }
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0], start + seconds(1));
    seconds want_gap(2);
    for (std::size_t i = 1; i < runs.size(); ++i) {
      SCOPED_TRACE(i);
      // The lower bound of one second is the gathering second: runs cannot come closer together
      // than that, however short the period.
      const seconds gap = std::min(want_gap, std::max(period, seconds(1)));
      EXPECT_EQ(runs[i] - runs[i - 1], gap);
      // With the 1 s period there are over a hundred runs, and doubling without a limit would
      // overflow the count of seconds. The limit is far above both periods, so it does not affect
      // the expected gap.
      want_gap = std::min(want_gap * 2, seconds(3600));
    }
    if (period == seconds(60)) {
      EXPECT_EQ(runs.size(), 6u);  // 1, 3, 7, 15, 31 and 63 s; the next at 123 s
    }

    // A whole period without events: the next burst starts afresh, a second after its event.
    const auto later = runs.back() + period + seconds(1);
    EXPECT_EQ(EventRunAt(std::nullopt, later, milliseconds(0), floor), later + seconds(1));
  }
}

}  // namespace
}  // namespace dynamicdns::cmd
