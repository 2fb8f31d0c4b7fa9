#include "cmd/forked.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cmd/handoff.h"
#include "cmd/schedule.h"
#include "platform/fd/fd.h"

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
class TerminateHeld {
 public:
  TerminateHeld() {
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &terminate, &before_);
  }
  ~TerminateHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  TerminateHeld(const TerminateHeld&) = delete;
  TerminateHeld& operator=(const TerminateHeld&) = delete;

  const sigset_t& Before() const { return before_; }

 private:
  sigset_t before_;
};

RunOutcome Lost(const std::string& how) {
  RunOutcome outcome;
  outcome.lost = std::string(kLost) + how;
  return outcome;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Milliseconds for poll(2) until `until`: rounded up, so that the wait never ends early.
int PollTimeout(Clock::time_point until) {
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, INT_MAX));
}

std::string DescribeBound(std::chrono::nanoseconds bound) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(bound).count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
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
  const Clock::time_point deadline = At(start, watch.bound);
  Clock::time_point next_ping = pinging ? At(start, watch.ping_every) : Clock::time_point::max();
  char buffer[4096];
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      collected.kill_because = "still running after " + DescribeBound(watch.bound);
      return collected;
    }
    if (now >= next_ping) {
      watch.ping();
      next_ping = At(now, watch.ping_every);
    }
    pollfd from_child{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&from_child, 1, PollTimeout(std::min(deadline, next_ping)));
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
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  running_child = 0;
  return status;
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
  int status = kCouldNotHandBack;
  try {
    if (WriteAll(to_parent.Get(), EncodeOutcome(run()))) status = kHandedBack;
  } catch (...) {
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // _exit: the parent's exit handlers and static objects are the parent's to run.
  ::_exit(status);
}

std::string Describe(int status) {
  if (WIFSIGNALED(status)) {
    std::string name = ::strsignal(WTERMSIG(status));
    if (!name.empty())
      name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
  }
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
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
  const int status = Reap(child);
  if (!collected.kill_because.empty()) return Lost(collected.kill_because + ", killed");
  if (WIFEXITED(status) && WEXITSTATUS(status) == kHandedBack) {
    if (auto outcome = DecodeOutcome(collected.bytes)) return *std::move(outcome);
    return Lost("unreadable result");
  }
  return Lost(Describe(status));
}

void EndForkedRun() {
  const pid_t child = running_child;
  if (child <= 0) return;
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace dynamicdns::cmd
