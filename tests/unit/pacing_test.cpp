#include "cmd/daemon/pacing.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const Clock::time_point kStart(seconds(1000));

using Ending = dns::Result::Ending;

RunOutcome Sent(Ending reply, long status = 0) {
  RunOutcome outcome;
  outcome.sent = true;
  outcome.reply = reply;
  outcome.http_status = status;
  return outcome;
}

TEST(PacingTest, FailedAttemptsAddUpAndAnythingElseClearsThem) {
  RunOutcome unchanged;
  unchanged.line = StatusLine::Unchanged;
  RunOutcome incomplete;
  incomplete.line = StatusLine::NoInterface;
  RunOutcome lost;
  lost.lost = "update run ended without a result: signal: killed";
  const struct {
    const char* what;
    RunOutcome outcome;
    int failures;  // after two failures before
  } cases[] = {
      {"no answer", Sent(Ending::Failed), 3},
      {"503", Sent(Ending::Rejected, 503), 3},
      {"500", Sent(Ending::Rejected, 500), 3},
      {"599", Sent(Ending::Rejected, 599), 3},
      {"429", Sent(Ending::Rejected, 429), 3},
      {"accepted", Sent(Ending::Accepted, 200), 0},
      {"refused: 403", Sent(Ending::Rejected, 403), 0},
      {"refused: 404", Sent(Ending::Rejected, 404), 0},
      {"refused: 600", Sent(Ending::Rejected, 600), 0},
      {"nothing changed", unchanged, 0},
      {"settings incomplete", incomplete, 0},
      {"the run's child was lost", lost, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pacing pacing;
    pacing.failures = 2;
    Note(pacing, c.outcome);
    EXPECT_EQ(pacing.failures, c.failures);
  }
}

TEST(PacingTest, AnEchoServiceThatAskedForTimeIsLeftOutUntilThen) {
  Pacing pacing;
  RunOutcome first;
  first.echo_busy_until = {kStart + seconds(5), std::nullopt};
  Note(pacing, first);
  EXPECT_EQ(SkippedEchoServices(pacing, kStart), (std::vector<bool>{true, false}));
  EXPECT_EQ(SkippedEchoServices(pacing, kStart + milliseconds(4999)),
            (std::vector<bool>{true, false}));
  EXPECT_EQ(SkippedEchoServices(pacing, kStart + seconds(5)), (std::vector<bool>{false, false}));

  // A run that left the first one out and heard from the second keeps what the first asked.
  RunOutcome second;
  second.echo_busy_until = {std::nullopt, kStart + seconds(9)};
  Note(pacing, second);
  EXPECT_EQ(SkippedEchoServices(pacing, kStart + seconds(1)), (std::vector<bool>{true, true}));
  EXPECT_EQ(SkippedEchoServices(pacing, kStart + seconds(6)), (std::vector<bool>{false, true}));
  EXPECT_EQ(SkippedEchoServices(Pacing{}, kStart), std::vector<bool>{});
}

TEST(PacingTest, TheNextRunIsTimedFromTheMomentTheLastOneWasDue) {
  Pacing pacing;
  RunOutcome busy = Sent(Ending::Rejected, 503);
  busy.registration_busy_until = kStart + seconds(7);
  Note(pacing, busy);
  const ScheduleInput input =
      AfterRun(pacing, kStart - seconds(1), kStart - milliseconds(990), 1234);
  EXPECT_EQ(input.trigger, Trigger::Tick);
  EXPECT_EQ(input.began, milliseconds(10));
  EXPECT_EQ(input.failures, 1);
  EXPECT_EQ(input.not_before, seconds(8));
  EXPECT_EQ(input.random, 1234u);
  // Five seconds after it was due, with a period of five seconds and no spread: eight seconds
  // after it, when the registration service said so.
  const Timing timing{.period = seconds(5), .spread_percent = 0, .retry_cap = {}};
  EXPECT_EQ(NextRun(timing, input), seconds(8));

  // A later run that sent nothing keeps the service's word, however old.
  RunOutcome unchanged;
  unchanged.line = StatusLine::Unchanged;
  Note(pacing, unchanged);
  EXPECT_EQ(pacing.failures, 0);
  EXPECT_EQ(pacing.registration_busy_until, kStart + seconds(7));
  EXPECT_EQ(AfterRun(pacing, kStart + seconds(20), kStart + seconds(20), 0).not_before,
            seconds(-13));
}

class PacingTextTest : public testing_support::UtcTest {};

TEST_F(PacingTextTest, SaysUntilWhenAndWhy) {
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
