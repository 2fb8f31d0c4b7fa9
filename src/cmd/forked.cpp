#include "cmd/forked.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cmd/handoff.h"
#include "platform/fd/fd.h"

namespace dynamicdns::cmd {
namespace {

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

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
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

[[noreturn]] void RunChild(RunOutcome (*run)(), fd::Fd to_parent, pid_t parent,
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

RunOutcome RunForked(RunOutcome (*run)()) {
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
  const std::string bytes = ReadAll(from_child.Get());
  const int status = Reap(child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kHandedBack) {
    if (auto outcome = DecodeOutcome(bytes)) return *std::move(outcome);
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
