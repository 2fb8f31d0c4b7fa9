/*
 * Runs small functions through RunForked and checks what comes back to the parent. One returns a
 * filled outcome, one reports the signal state it finds around it, and one never returns, so that
 * the time bound has to end it. Expectations sit in the parent; the functions only speak through
 * the RunOutcome they return.
 */
#include "cmd/forked.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace dynamicdns::cmd {
namespace {

using namespace std::chrono_literals;

RunOutcome Registered() {
  RunOutcome outcome;
  outcome.ipv4 = "198.51.100.23";
  outcome.ipv6_lookup_failed = true;
  outcome.sent = true;
  outcome.reply = Reply::Accepted;
  outcome.http_status = 200;
  outcome.saved = true;
  return outcome;
}

// What the run's process inherited: SIGTERM's action and whether it is blocked, in `ipv4`;
// the signal it gets when its parent ends, in `ipv6`.
RunOutcome SignalsOfTheRun() {
  // Findings travel as text in the outcome because a failed expectation inside the child would not
  // be counted in the parent.
  RunOutcome outcome;
  struct sigaction action {};
  // A null new action, like the null set two lines below, only queries and changes nothing.
  sigaction(SIGTERM, nullptr, &action);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  outcome.ipv4 = std::string(action.sa_handler == SIG_DFL ? "default" : "handled") +
                 (sigismember(&blocked, SIGTERM) ? ", blocked" : "");
  int on_parent_death = 0;
  prctl(PR_GET_PDEATHSIG, &on_parent_death);
  outcome.ipv6 = std::to_string(on_parent_death);
  return outcome;
}

// Ends only by a signal: pause returns after a handled one and the loop goes back to it.
RunOutcome Endless() {
  for (;;) pause();
}

extern "C" void Ignore(int) {}

TEST(ForkedTest, TheChildHandsBackItsOutcome) {
  const RunOutcome outcome = RunForked(Registered);
  EXPECT_TRUE(outcome == Registered()) << outcome.lost;
}

TEST(ForkedTest, TheRunHasSigtermsDefaultActionAndEndsWithItsParent) {
  struct sigaction handled {};
  handled.sa_handler = Ignore;
  sigemptyset(&handled.sa_mask);
  struct sigaction before {};
  // The handler is in place before the fork because a child inherits its parent's signal actions.
  // "default" in the result therefore means that it was put back for the run.
  sigaction(SIGTERM, &handled, &before);
  const RunOutcome outcome = RunForked(SignalsOfTheRun);
  // Restored before the expectations, so the later tests in this process don't inherit the
  // handler.
  sigaction(SIGTERM, &before, nullptr);
  EXPECT_EQ(outcome.lost, "");
  EXPECT_EQ(outcome.ipv4, "default");
  EXPECT_EQ(outcome.ipv6, std::to_string(SIGKILL));
}

TEST(ForkedTest, ARunPastItsBoundIsKilledWhileThePingsGoOn) {
  int pings = 0;
  const RunWatch watch{.ping_every = 20ms, .ping = [&] { ++pings; }, .bound = 300ms};
  const auto start = std::chrono::steady_clock::now();
  const RunOutcome outcome = RunForked(Endless, watch);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.lost, "update run ended without a result: still running after 300ms, killed");
  EXPECT_GE(took, 300ms);
  // One ping every 20 ms while the parent waited, however late it woke.
  EXPECT_GE(pings, 1);
  // Duration division drops the remainder: 310 ms allows 15 pings. Measuring the real time keeps
  // the limit valid on a slow machine.
  EXPECT_LE(pings, took / 20ms);
}

TEST(ForkedTest, WithoutAPingPeriodNothingIsPinged) {
  int pings = 0;
  const RunWatch watch{.ping_every = {}, .ping = [&] { ++pings; }, .bound = 100ms};
  // A non-empty lost shows that the bound still ends the run when no ping is due.
  EXPECT_NE(RunForked(Endless, watch).lost, "");
  EXPECT_EQ(pings, 0);
}

}  // namespace
}  // namespace dynamicdns::cmd
