/*
 * Checks, by tables of cases, how settings, past failures and the present moment become the start
 * of the next run and the words that explain it. DecideEvents sets or drops a run, DecideEventRun
 * judges it again when it falls due, and DecideNextWait picks the moment for the run after one
 * that has ended. WhyWait and WaitText explain a wait already chosen, so they are given its end.
 * Moments are offsets from kStart and random draws are fixed numbers, so nothing sleeps or depends
 * on chance.
 */
#include "cmd/daemon/decide.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "test_support.h"

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = EventDecision::Kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

const Clock::time_point kStart(seconds(1000));
// The three timings share a period and differ in the spread or the cap, so a changed result points
// at one setting. With an empty retry_cap, failures alone bring no backoff.
const Timing kPlain{.period = seconds(300), .spread_percent = 0, .retry_cap = {}};
const Timing kSpread{.period = seconds(300), .spread_percent = 50, .retry_cap = {}};
const Timing kCapped{.period = seconds(300), .spread_percent = 0, .retry_cap = seconds(900)};

// Leaves the other members at their defaults. The default busy_until is the empty Moment: the
// registration service has asked for nothing.
Pacing Failures(int failures, Pacing::Moment busy_until = {}) {
  Pacing pacing;
  pacing.failures = failures;
  pacing.registration_busy_until = busy_until;
  return pacing;
}

// Backing off takes both a cap and at least one failure. The case with 1000 failures holds the
// answer steady for a count at which doubling a wait would long have overflowed.
TEST(DecideTest, BacksOffOnlyWithACapAfterFailures) {
  const struct {
    const char* what;
    const Timing& timing;
    int failures;
    bool backs_off;
  } cases[] = {
      {"no cap, failing", kPlain, 3, false},
      {"capped, nothing failed", kCapped, 0, false},
      {"capped, one failure", kCapped, 1, true},
      {"capped, many failures", kCapped, 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BacksOff(c.timing, Failures(c.failures)), c.backs_off);
  }
}

// An events' run starts at the later of two moments: now plus the gathering second and the spread,
// or last_run plus gap. A pending run is kept instead of either, and backing off drops the events
// even when a run is pending. A busy registration service changes nothing here, because
// DecideEventRun looks at that when the run is due.
TEST(DecideTest, EventsStartARunAfterTheGatheringSecondTheSpreadAndTheFloorUnlessBackingOff) {
  const EventFloor fresh{.period = seconds(300)};
  // A run that events started half a second ago: the next one waits two seconds after it.
  EventFloor after_run = fresh;
  // The floor is last_run + gap = now + 1.5 s. It beats the gathering second alone, but loses to 1
  // s plus a spread of 1000 ms.
  after_run.last_run = kStart - milliseconds(500);
  after_run.last_event = kStart - seconds(2);
  after_run.gap = seconds(2);
  // The same, but the last event was a whole period ago: a burst starts afresh.
  EventFloor quiet = after_run;
  // Exactly one period of silence is already enough to forget the burst. The 64 s gap after a run
  // 301 s ago is long over, so the start time cannot show the reset; the checks after the loop
  // read the floor itself.
  quiet.last_event = kStart - seconds(300);
  quiet.last_run = kStart - seconds(301);
  quiet.gap = seconds(64);
  const struct {
    const char* what;
    // The draw is raw: 12345 % 10001 gives a spread of 2344 ms, so that run comes 1000 + 2344 =
    // 3344 ms after now.
    EventState state;
    Kind kind;
    Clock::duration at;  // after now, for RunAt
    EventReason reason;
  } cases[] = {
      {"the first event",
       {.now = kStart, .floor = fresh},
       Kind::RunAt,
       seconds(1),
       EventReason::Gathering},
      {"the first event, spread",
       {.now = kStart, .floor = fresh, .spread_percent = 50, .draw = 12345},
       Kind::RunAt,
       milliseconds(3344),
       EventReason::Gathering},
      {"a run is pending: the events join it",
       {.now = kStart,
        .pending = kStart + milliseconds(300),
        .floor = fresh,
        .spread_percent = 50,
        .draw = 12345},
       Kind::RunAt,
       milliseconds(300),
       EventReason::Pending},
      {"soon after a run that events started: the floor",
       {.now = kStart, .floor = after_run},
       Kind::RunAt,
       milliseconds(1500),
       EventReason::Floor},
      {"the floor below the gathering second and the spread",
       {.now = kStart, .floor = after_run, .spread_percent = 50, .draw = 1000},
       Kind::RunAt,
       seconds(2),
       EventReason::Gathering},
      {"a period without events: afresh",
       {.now = kStart, .floor = quiet},
       Kind::RunAt,
       seconds(1),
       EventReason::Gathering},
      {"the registration service asked for time: held when the run falls due",
       {.now = kStart, .registration_busy_until = kStart + seconds(60), .floor = fresh},
       Kind::RunAt,
       seconds(1),
       EventReason::Gathering},
      {"backing off",
       {.now = kStart, .backing_off = true, .floor = after_run},
       Kind::Drop,
       {},
       EventReason::BackingOff},
      {"backing off, a run pending",
       {.now = kStart, .backing_off = true, .pending = kStart + seconds(1), .floor = fresh},
       Kind::Drop,
       {},
       EventReason::BackingOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EventDecision decision = DecideEvents(c.state);
    EXPECT_EQ(decision.kind, c.kind);
    EXPECT_EQ(decision.reason, c.reason);
    if (c.kind == Kind::RunAt) {
      EXPECT_EQ(decision.at - kStart, c.at);
      // The events count towards the floor: a period without any starts a burst afresh.
      EXPECT_EQ(decision.floor.last_event, kStart);
    } else {
      // Events that start no run leave the floor as it was.
      EXPECT_EQ(decision.floor.last_event, c.state.floor.last_event);
      EXPECT_EQ(decision.floor.gap, c.state.floor.gap);
    }
  }
  // After a period without events, the floor starts from the gathering second again.
  const EventDecision afresh = DecideEvents({.now = kStart, .floor = quiet});
  // If last_run stayed, the new burst would still be measured against the old one. Clearing it
  // lets the burst begin with the shortest wait.
  EXPECT_EQ(afresh.floor.last_run, std::nullopt);
  EXPECT_EQ(afresh.floor.gap, kGatherEvents);
}

// The comparison is strict: a service busy until 1 ms after now drops the run, one busy until
// exactly now lets it start. The backing_off flag has no say here, since DecideEvents sets no run
// while it holds.
TEST(DecideTest, TheEventsRunStartsWhenDueUnlessTheServiceAskedForTime) {
  const struct {
    const char* what;
    EventState state;
    Kind kind;
    EventReason reason;
  } cases[] = {
      {"nothing asked", {.now = kStart}, Kind::RunNow, EventReason::Due},
      {"asked until later",
       {.now = kStart, .registration_busy_until = kStart + milliseconds(1)},
       Kind::Drop,
       EventReason::RetryAfter},
      {"asked until now",
       {.now = kStart, .registration_busy_until = kStart},
       Kind::RunNow,
       EventReason::Due},
      {"asked long ago",
       {.now = kStart, .registration_busy_until = kStart - seconds(3600)},
       Kind::RunNow,
       EventReason::Due},
      // Backing off, events set no run to begin with.
      {"backing off does not matter here",
       {.now = kStart, .backing_off = true},
       Kind::RunNow,
       EventReason::Due},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EventDecision decision = DecideEventRun(c.state);
    EXPECT_EQ(decision.kind, c.kind);
    EXPECT_EQ(decision.reason, c.reason);
  }
}

// Floor and Pending also delay a run, but the run does come, so they give an empty text. The other
// texts begin with a semicolon so that they can follow a message.
TEST(DecideTest, OnlyEventsHeldBackAreSaid) {
  const struct {
    EventReason reason;
    std::string_view text;
  } cases[] = {
      {EventReason::BackingOff, "; address events wait: backing off"},
      {EventReason::RetryAfter,
       "; address events wait: the registration service asked (Retry-After)"},
      {EventReason::Gathering, ""},
      {EventReason::Floor, ""},
      {EventReason::Pending, ""},
      {EventReason::Due, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reason));
    EXPECT_EQ(EventsWaitText(c.reason), c.text);
  }
}

// WhyWait works backwards from the end of the wait. With the service asking for 120 s, a wait of
// 120.2 s or 120.999 s is put down to the service, 300 s without a cap to the period, and 500 s
// with a cap to the backoff. A request that has run out no longer counts.
TEST(DecideTest, SaysWhyTheNextRunWaits) {
  const Pacing nothing;
  const Pacing asked = Failures(1, kStart + seconds(120));
  const Pacing asked_before = Failures(1, kStart - seconds(1));
  const Pacing failing = Failures(3);
  const struct {
    const char* what;
    const Pacing& pacing;
    const Timing& timing;
    Clock::duration next;  // after now
    WaitReason why;
  } cases[] = {
      {"nothing asked", nothing, kPlain, seconds(300), WaitReason::Period},
      {"nothing asked, spread", nothing, kSpread, seconds(400), WaitReason::Spread},
      {"asked: the run comes as the service allows", asked, kPlain, milliseconds(120'200),
       WaitReason::RetryAfter},
      {"asked, a second later still the service's word", asked, kPlain, milliseconds(120'999),
       WaitReason::RetryAfter},
      {"asked for less than the period", asked, kPlain, seconds(300), WaitReason::Period},
      {"asked, and capped: the backoff waits longer", asked, kCapped, seconds(500),
       WaitReason::Backoff},
      {"asked, and capped: the service's word decides", asked, kCapped, milliseconds(120'200),
       WaitReason::RetryAfter},
      {"asked long ago, no cap", asked_before, kPlain, seconds(300), WaitReason::Period},
      {"asked long ago, capped", asked_before, kCapped, seconds(300), WaitReason::Backoff},
      {"failing without a cap", failing, kPlain, seconds(300), WaitReason::Period},
      {"failing with a cap", failing, kCapped, seconds(1000), WaitReason::Backoff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WhyWait(c.timing, c.pacing, kStart + c.next, kStart), c.why);
  }
}

TEST(DecideTest, TheNextRunIsTheNextTickUnlessEventsStartedThisOne) {
  // A half puts the backoff midway: 450 s after one failure lies halfway between 300 s and 600 s,
  // and 600 s after two failures halfway between 300 s and the 900 s cap.
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;  // u = 1/2
  const Clock::time_point due = kStart;
  const struct {
    const char* what;
    const Timing& timing;
    Pacing pacing;
    // A run that began at 301 s has missed the tick at 300 s. The next is at 600 s, a whole
    // multiple of the period, not 301 + 300.
    EndedRun run;
    Clock::duration tick;  // after due
    Clock::duration next;  // after due
  } cases[] = {
      {"a tick's run",
       kPlain,
       {},
       {.due = due, .began = due + milliseconds(20)},
       seconds(300),
       seconds(300)},
      {"a tick's run that outlasted the next tick",
       kPlain,
       {},
       {.due = due, .began = due + seconds(301)},
       seconds(600),
       seconds(600)},
      {"a tick's run, backing off",
       kCapped,
       Failures(2),
       {.due = due, .began = due, .random = kHalf},
       seconds(600),
       seconds(600)},
      {"a tick's run, the service asked for longer",
       kPlain,
       Failures(1, due + seconds(400)),
       {.due = due, .began = due},
       seconds(400),
       seconds(400)},
      {"an event's run keeps the tick it came before",
       kPlain,
       {},
       {.due = due, .began = due - seconds(100), .ticked = false},
       seconds(300),
       seconds(0)},
      {"an event's run, backing off, keeps the tick",
       kCapped,
       Failures(1),
       {.due = due, .began = due - seconds(100), .ticked = false, .random = kHalf},
       seconds(450),
       seconds(0)},
      {"an event's run, the service asked for less than the tick",
       kPlain,
       Failures(1, due - seconds(50)),
       {.due = due, .began = due - seconds(100), .ticked = false},
       seconds(300),
       seconds(0)},
      {"an event's run, the service asked for longer",
       kPlain,
       Failures(1, due + seconds(120)),
       {.due = due, .began = due - seconds(100), .ticked = false},
       seconds(300),
       seconds(120)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NextWait wait = DecideNextWait(c.timing, c.pacing, c.run);
    EXPECT_EQ(wait.tick - due, c.tick);
    EXPECT_EQ(wait.due - due, c.next);
  }
}

// The expected texts hold UTC times. The suite needs a name of its own because GoogleTest does not
// let TEST and TEST_F share one.
class DecideTextTest : public testing_support::UtcTest {};

// The end of the wait becomes a date by adding its distance from now to wall_now. Fractions round
// up: 120.2 s after 22:13:20 reads 22:15:21, so the printed time is not before the real one.
TEST_F(DecideTextTest, SaysUntilWhenAndWhy) {
  const std::time_t wall_now = 1700000000;  // 2023/11/14 22:13:20 UTC
  const Timing plain{.period = seconds(300), .spread_percent = 0, .retry_cap = {}};
  const Timing capped{.period = seconds(300), .spread_percent = 0, .retry_cap = seconds(3600)};
  Pacing nothing;
  Pacing asked;
  asked.failures = 1;
  asked.registration_busy_until = kStart + seconds(120);
  Pacing asked_before = asked;
  asked_before.registration_busy_until = kStart - seconds(1);
  Pacing failing;
  failing.failures = 3;
  Pacing failed_once;
  failed_once.failures = 1;
  Pacing echo;
  // The first entry is the main echo service, the later ones are fallbacks counted from 1. An
  // empty entry and one that ends exactly now add no text, so fallbacks 1 and 3 are not named.
  echo.echo_busy_until = {kStart + milliseconds(59'500), std::nullopt, kStart + seconds(3600),
                          kStart};
  const struct {
    const char* what;
    const Pacing& pacing;
    const Timing& timing;
    Clock::duration next;  // after now
    const char* text;
  } cases[] = {
      {"nothing asked", nothing, plain, seconds(300), ""},
      {"registration service asked", asked, plain, milliseconds(120'200),
       "; waiting until 2023/11/14 22:15:21 as the registration service asked (Retry-After)"},
      {"asked, and capped: the backoff waits longer", asked, capped, seconds(500),
       "; backing off after 1 failed attempt, next run at 2023/11/14 22:21:40"},
      {"asked, and capped: the service's word decides", asked, capped, milliseconds(120'200),
       "; waiting until 2023/11/14 22:15:21 as the registration service asked (Retry-After)"},
      {"asked for less than the period", asked, plain, seconds(300), ""},
      {"asked long ago, no cap", asked_before, plain, seconds(300), ""},
      {"asked long ago, capped", asked_before, capped, seconds(300),
       "; backing off after 1 failed attempt, next run at 2023/11/14 22:18:20"},
      {"failing without a cap", failing, plain, seconds(300), ""},
      {"failing with a cap", failing, capped, seconds(1000),
       "; backing off after 3 failed attempts in a row, next run at 2023/11/14 22:30:00"},
      {"failed once with a cap", failed_once, capped, seconds(400),
       "; backing off after 1 failed attempt, next run at 2023/11/14 22:20:00"},
      {"echo services asked", echo, plain, seconds(300),
       "; echo service not asked until 2023/11/14 22:14:20 as it asked (Retry-After)"
       "; fallback echo service 2 not asked until 2023/11/14 23:13:20 as it asked (Retry-After)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WaitText(c.pacing, c.timing, kStart + c.next, kStart, wall_now), c.text);
  }
}

}  // namespace
}  // namespace dynamicdns::cmd
