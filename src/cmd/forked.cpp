#include "cmd/forked.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

[[noreturn]] void RunChild(const std::function<RunOutcome()>& run, fd::Fd to_parent) {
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

RunOutcome RunForked(const std::function<RunOutcome()>& run) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Lost(std::string("pipe: ") + std::strerror(errno));
  fd::Fd from_child(ends[0]);
  fd::Fd to_parent(ends[1]);
  // Whatever sits in our buffers would otherwise be written twice, once by each process.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child < 0) return Lost(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    from_child.Reset();
    RunChild(run, std::move(to_parent));
  }
  to_parent.Reset();
  const std::string bytes = ReadAll(from_child.Get());
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kHandedBack) {
    if (auto outcome = DecodeOutcome(bytes)) return *std::move(outcome);
    return Lost("unreadable result");
  }
  return Lost(Describe(status));
}

}  // namespace dynamicdns::cmd
