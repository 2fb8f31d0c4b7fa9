#include "cmd/daemon/forked.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "cmd/daemon/handoff.h"
#include "platform/deadline/deadline.h"
#include "platform/fd/fd.h"
#include "platform/proc/proc.h"
#include "platform/proc/signals.h"

namespace dynamicdns::cmd {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLost = "update run ended without a result: ";
constexpr int kHandedBack = 0;
constexpr int kCouldNotHandBack = 3;

// The child of the run in flight; 0 when there is none. Read by the SIGTERM handler.
std::atomic<pid_t> running_child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Holds SIGTERM back while it lives, so that the handler never runs between two steps that must
// go together: starting a child and recording it, reaping it and forgetting it.
class TerminateHeld : public proc::SignalsHeld {
 public:
  TerminateHeld() : proc::SignalsHeld({SIGTERM}) {}
};

// How long a run's child may take to end once asked (SIGTERM) before it is killed: long enough
// for a rewrite of the settings file in place, which holds the signal until the file is whole.
constexpr long kEndGraceMilliseconds = 2000;
constexpr long kEndPollMilliseconds = 10;

RunOutcome Lost(const std::string& how) {
  RunOutcome outcome;
  outcome.lost = std::string(kLost) + how;
  return outcome;
}

struct Collected {
  std::string bytes;
  // Why the child must be killed: the bound passed, or it can no longer be listened to. Empty
  // when it closed its end.
  std::string kill_because;
};

// Reads what the child hands back until it closes its end, pinging as the watch asks, or until
// the watch's bound has passed.
Collected Collect(int fd, const RunWatch& watch) {
  Collected collected;
  const bool pinging = watch.ping && watch.ping_every > std::chrono::nanoseconds::zero();
  const Clock::time_point start = Clock::now();
  const Clock::time_point until = deadline::At(start, watch.bound);
  Clock::time_point next_ping =
      pinging ? deadline::At(start, watch.ping_every) : Clock::time_point::max();
  char buffer[4096];
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= until) {
      collected.kill_because =
          "still running after " +
          proc::DescribeLimit(std::chrono::duration_cast<std::chrono::milliseconds>(watch.bound));
      return collected;
    }
    if (now >= next_ping) {
      watch.ping();
      next_ping = deadline::At(now, watch.ping_every);
    }
    pollfd from_child{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&from_child, 1, deadline::PollTimeout(std::min(until, next_ping)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      collected.kill_because = std::string("poll: ") + std::strerror(errno);
      return collected;
    }
    if (ready == 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      collected.kill_because = std::string("read: ") + std::strerror(errno);
      return collected;
    }
    if (got == 0) return collected;
    collected.bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// Waits for the child to end and reaps it. Until it is reaped, its pid cannot go to another
// process, so the SIGTERM handler may still kill and reap it; reaping and forgetting it are one
// step the handler cannot come between.
int Reap(pid_t child) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  const TerminateHeld held;
  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  running_child = 0;
  return wait_status;
}

[[noreturn]] void RunChild(const std::function<RunOutcome()>& run, fd::Fd to_parent, pid_t parent,
                           const sigset_t& mask) {
  // The daemon's SIGTERM handler speaks for the daemon and ends its run; in the run itself,
  // SIGTERM ends the process as it ends any program.
  std::signal(SIGTERM, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  // The kernel kills the run when the daemon ends, however it ends; a daemon that ended before
  // that was asked for has already left this process to another parent.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(kCouldNotHandBack);
  int exit_status = kCouldNotHandBack;
  try {
    if (fd::WriteAll(to_parent.Get(), EncodeOutcome(run()))) exit_status = kHandedBack;
  } catch (...) {
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // _exit: the parent's exit handlers and static objects are the parent's to run.
  ::_exit(exit_status);
}

}  // namespace

RunOutcome RunForked(const std::function<RunOutcome()>& run, const RunWatch& watch) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Lost(std::string("pipe: ") + std::strerror(errno));
  fd::Fd from_child(ends[0]);
  fd::Fd to_parent(ends[1]);
  // Whatever sits in our buffers would otherwise be written twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = ::getpid();
  pid_t child = 0;
  {
    const TerminateHeld held;
    child = ::fork();
    if (child < 0) return Lost(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
      from_child.Reset();
      RunChild(run, std::move(to_parent), parent, held.Before());
    }
    running_child = child;
  }
  to_parent.Reset();
  const Collected collected = Collect(from_child.Get(), watch);
  if (!collected.kill_because.empty()) ::kill(child, SIGKILL);
  const int wait_status = Reap(child);
  // What the run had started (the ip utility and what it started in turn) goes with it.
  proc::EndRunningGroup();
  if (!collected.kill_because.empty()) {
    return Lost(collected.kill_because + std::string(proc::kKilled));
  }
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == kHandedBack) {
    if (auto outcome = DecodeOutcome(collected.bytes)) return *std::move(outcome);
    return Lost("unreadable result");
  }
  return Lost(proc::DescribeWaitStatus(wait_status));
}

void EndForkedRun() {
  const pid_t child = running_child;
  if (child <= 0) return;
  // Asked first: a run that is rewriting the settings file ends once the file is whole. Killed
  // when it has not ended within the grace period.
  ::kill(child, SIGTERM);
  for (long waited = 0; waited < kEndGraceMilliseconds; waited += kEndPollMilliseconds) {
    const pid_t reaped = ::waitpid(child, nullptr, WNOHANG);
    if (reaped == child || (reaped < 0 && errno != EINTR)) return;
    const timespec pause{.tv_sec = 0, .tv_nsec = kEndPollMilliseconds * 1000000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace dynamicdns::cmd
