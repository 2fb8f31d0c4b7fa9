// Run: posix_spawn with every descriptor but the three standard streams closed in the child,
// then one poll() loop over both output pipes and a pidfd for the child, bounded by the limit.
#include "platform/proc/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "platform/deadline/deadline.h"
#include "platform/fd/fd.h"
#include "platform/proc/signals.h"

extern char** environ;

namespace dynamicdns::proc {
namespace {

using Clock = std::chrono::steady_clock;

// How often the child is checked on when the kernel offers no pidfd.
constexpr std::chrono::milliseconds kReapTick{20};

constexpr std::string_view kExitStatusPrefix = "exit status ";
constexpr std::string_view kSignalPrefix = "signal: ";

using fd::Fd;

// The process group of the program Run is running now, 0 when none: in this process until
// ShareRunningGroup moves it to a page this process shares with its children.
using GroupRecord = std::atomic<pid_t>;
static_assert(GroupRecord::is_always_lock_free);
GroupRecord own_record{0};
GroupRecord* running_group = &own_record;

struct Pipe {
  Fd read;
  Fd write;
};

std::optional<Pipe> MakePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{Fd(ends[0]), Fd(ends[1])};
}

// The child process, in a process group of its own with the same id; killed (with its whole
// group) and reaped if it is still running when this goes away.
struct Child {
  pid_t pid = -1;
  bool ended = false;  // it has exited; until it is reaped, its process group id stays taken
  bool reaped = false;
  int wait_status = 0;

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0 && !reaped) {
      KillGroup();
      Reap();
    }
  }

  // Reaps the child once it is known to have ended or its group has been killed: the record of
  // its group goes first, while the group's id cannot yet be another's.
  void Reap() {
    running_group->store(0);
    WaitAndReap();
  }

  // Kills the child and everything it started that stayed in its group. Safe while the child
  // is not reaped: the group's id cannot be handed to another process before that.
  void KillGroup() const { ::kill(-pid, SIGKILL); }

  // Whether the child has exited, without reaping it.
  bool Ended() {
    while (!ended) {
      siginfo_t info{};
      const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
      if (r == 0 && info.si_pid == 0) return false;  // still running
      if (r < 0 && errno == EINTR) continue;
      // Exited, or ECHILD: someone else reaped it (SIGCHLD ignored); nothing is left to wait for.
      ended = true;
    }
    return true;
  }

  // Waits for the child to end and reaps it.
  void WaitAndReap() {
    for (;;) {
      if (::waitpid(pid, &wait_status, 0) == pid) break;
      if (errno == EINTR) continue;
      wait_status = 0;  // ECHILD, as above
      break;
    }
    ended = reaped = true;
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { ::posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
};

std::string StartError(const std::string& program, int error) {
  return "fork/exec " + program + ": " + std::strerror(error);
}

// Starts the child with /dev/null as standard input and the pipes' write ends as its standard
// output and error. Returns 0 or the errno of the failure.
int Spawn(Child& child, const std::string& program, const std::vector<std::string>& args,
          const Pipe& out, const Pipe& err) {
  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions.actions, out.write.Get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions.actions, err.write.Get(), STDERR_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);

  // The child starts with no blocked signals and default dispositions, whatever ours are.
  SpawnAttributes attributes;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes.attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes.attributes, &all);
  // Its own process group, so that on a timeout whatever it started dies with it.
  ::posix_spawnattr_setpgroup(&attributes.attributes, 0);
  ::posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF |
                                                         POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return ::posix_spawn(&child.pid, program.c_str(), &actions.actions, &attributes.attributes,
                       argv.data(), environ);
}

// One output stream of the child: where its bytes go, and how many it has carried.
struct Stream {
  Fd& fd;
  std::string& kept;
  const Sink& sink;
  std::size_t size = 0;
};

// Reads what is available on the stream into its sink or the kept text; closes it at end of stream
// or on an error. False when the stream has now carried more than max_output bytes: that piece
// goes nowhere.
bool Drain(Stream& stream, std::size_t max_output) {
  char buffer[65536];
  const ssize_t n = ::read(stream.fd.Get(), buffer, sizeof buffer);
  if (n > 0) {
    stream.size += static_cast<std::size_t>(n);
    if (stream.size > max_output) return false;
    const std::string_view piece(buffer, static_cast<std::size_t>(n));
    if (stream.sink) {
      stream.sink(piece);
    } else {
      stream.kept.append(piece);
    }
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    stream.fd.Reset();
  }
  return true;
}

// The wait for poll until `until`, at most one reap tick when the child is checked on by ticks.
int PollTimeoutOrTick(Clock::time_point until, bool tick) {
  const int wait = deadline::PollTimeout(until);
  return tick ? std::min(wait, static_cast<int>(kReapTick.count())) : wait;
}

// Collects both streams until the child has exited and closed them, until the deadline, or until
// a stream carries more than max_output bytes.
void Collect(Child& child, Stream& out, Stream& err, Result& result, Clock::time_point until,
             std::size_t max_output) {
  // Called directly: this C library's wrapper lacks C linkage for C++ callers.
  const Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0)));
  while (Clock::now() < until) {
    const bool running = !child.Ended();
    if (!running && !out.fd.Valid() && !err.fd.Valid()) break;
    pollfd fds[3];
    nfds_t n = 0;
    if (out.fd.Valid()) fds[n++] = {out.fd.Get(), POLLIN, 0};
    if (err.fd.Valid()) fds[n++] = {err.fd.Get(), POLLIN, 0};
    // Watched only while the child runs: once it has exited the pidfd stays readable, and
    // polling it would spin while what the child started holds its output open.
    if (running && pidfd.Valid()) fds[n++] = {pidfd.Get(), POLLIN, 0};
    const bool tick = running && !pidfd.Valid();
    if (::poll(fds, n, PollTimeoutOrTick(until, tick)) < 0 && errno != EINTR) break;
    bool within = true;
    for (nfds_t i = 0; i < n && within; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == out.fd.Get())
        within = Drain(out, max_output);
      else if (fds[i].fd == err.fd.Get())
        within = Drain(err, max_output);
    }
    if (!within) {
      result.too_large = true;
      result.out.clear();
      result.err.clear();
      return;
    }
  }
}

std::string DescribeSize(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Fills in how the reaped child ended: its exit status or signal, and the error text.
void NoteEnding(const std::string& program, std::chrono::milliseconds limit, std::size_t max_output,
                const Child& child, Result& result) {
  if (WIFEXITED(child.wait_status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(child.wait_status);
    if (result.exit_status != 0) result.error = DescribeWaitStatus(child.wait_status);
  } else if (WIFSIGNALED(child.wait_status)) {
    result.term_signal = WTERMSIG(child.wait_status);
    result.error = DescribeWaitStatus(child.wait_status);
  }
  const std::string_view killed = result.term_signal == SIGKILL ? kKilled : "";
  if (result.timed_out) {
    result.error = program + ": timed out after " + DescribeLimit(limit) + std::string(killed);
  }
  if (result.too_large) {
    result.error = program + ": output too large (over " + DescribeSize(max_output) + ")" +
                   std::string(killed);
  }
}

}  // namespace

void ShareRunningGroup() {
  if (running_group != &own_record) return;
  void* page = ::mmap(nullptr, sizeof(GroupRecord), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // Without the page, children keep their records to themselves, as before.
  if (page == MAP_FAILED) return;
  running_group = new (page) GroupRecord(0);
}

void EndRunningGroup() {
  const pid_t group = running_group->exchange(0);
  if (group > 0) ::kill(-group, SIGKILL);
}

std::string DescribeWaitStatus(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    std::string name = ::strsignal(WTERMSIG(wait_status));
    if (!name.empty()) {
      name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    }
    return std::string(kSignalPrefix) + name;
  }
  if (WIFEXITED(wait_status)) {
    return std::string(kExitStatusPrefix) + std::to_string(WEXITSTATUS(wait_status));
  }
  return "status " + std::to_string(wait_status);
}

std::string DescribeLimit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + "s";
  return std::to_string(limit.count()) + "ms";
}

Result Run(const std::string& program, const std::vector<std::string>& args,
           std::chrono::milliseconds limit, std::size_t max_output, const Sinks& sinks) {
  Result result;
  const Clock::time_point until = deadline::At(Clock::now(), limit);
  std::optional<Pipe> out = MakePipe();
  std::optional<Pipe> err = MakePipe();
  if (!out || !err) {
    result.error = StartError(program, errno);
    return result;
  }
  Child child;
  {
    // Started and recorded in one step for a SIGTERM handler that ends the recorded group.
    const SignalsHeld held({SIGTERM});
    if (const int error = Spawn(child, program, args, *out, *err); error != 0) {
      child.reaped = true;
      result.error = StartError(program, error);
      return result;
    }
    running_group->store(child.pid);
  }
  result.started = true;
  // Only the child may hold the write ends now, so that its exit shows as end of stream.
  out->write.Reset();
  err->write.Reset();

  Stream out_stream{out->read, result.out, sinks.out};
  Stream err_stream{err->read, result.err, sinks.err};
  Collect(child, out_stream, err_stream, result, until, max_output);
  // Still running, or gone while something it started holds its output open: it outlived the
  // limit. Either way, or when it said too much, its whole group is killed.
  const bool outlived = !child.Ended() || out->read.Valid() || err->read.Valid();
  if (outlived || result.too_large) child.KillGroup();
  child.Reap();
  result.timed_out = outlived && !result.too_large;
  NoteEnding(program, limit, max_output, child, result);
  return result;
}

}  // namespace dynamicdns::proc
