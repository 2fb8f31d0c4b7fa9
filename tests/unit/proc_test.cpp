#include "platform/proc/proc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "test_support.h"

namespace dynamicdns::proc {
namespace {

using std::chrono::milliseconds;

// Generous: these children finish at once unless the runner is broken.
constexpr milliseconds kPlenty{60000};

Result Shell(const std::string& script, milliseconds limit = kPlenty) {
  return proc::Run("/bin/sh", {"-c", script}, limit);
}

// Every child the runner started has been reaped: none is left to wait for.
void ExpectNoChildLeft() {
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(ProcRun, CapturesBothStreamsAndTheExitStatus) {
  const Result ok = Shell("printf 'out\\n'; printf err >&2");
  EXPECT_TRUE(ok.started);
  EXPECT_TRUE(ok.exited);
  EXPECT_EQ(ok.exit_status, 0);
  EXPECT_EQ(ok.out, "out\n");
  EXPECT_EQ(ok.err, "err");
  EXPECT_EQ(ok.error, "");

  const Result failed = Shell("printf partial; exit 3");
  EXPECT_TRUE(failed.exited);
  EXPECT_EQ(failed.exit_status, 3);
  EXPECT_EQ(failed.out, "partial");
  EXPECT_EQ(failed.error, "exit status 3");

  const Result signalled = Shell("kill -TERM $$");
  EXPECT_FALSE(signalled.exited);
  EXPECT_EQ(signalled.term_signal, SIGTERM);
  EXPECT_EQ(signalled.error, "signal: terminated");
  ExpectNoChildLeft();
}

TEST(ProcRun, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Standard error fills its pipe long before standard output is written.
  const Result result = Shell(
      "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; head -c 1000000 /dev/zero >&2");
  EXPECT_FALSE(result.timed_out) << result.error;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out.size(), 2000000u);
  EXPECT_EQ(result.err.size(), 4000000u);
}

TEST(ProcRun, ReportsAProgramThatCannotStart) {
  const Result missing = proc::Run("/nonexistent/dynamicdns-probe", {}, kPlenty);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error, "fork/exec /nonexistent/dynamicdns-probe: No such file or directory");

  const testing_support::TempDir dir("proc_test");
  const std::string plain = (dir.path / "plain").string();
  testing_support::WriteFile(plain, "");  // created 0644 or tighter: not executable
  const Result not_executable = proc::Run(plain, {}, kPlenty);
  EXPECT_FALSE(not_executable.started);
  EXPECT_EQ(not_executable.error, "fork/exec " + plain + ": Permission denied");
  ExpectNoChildLeft();
}

TEST(ProcRun, KillsAndReapsAChildThatOutlivesTheLimit) {
  const Result result = proc::Run("/bin/sleep", {"30"}, milliseconds(200));
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timed_out);
  EXPECT_FALSE(result.exited);
  EXPECT_EQ(result.term_signal, SIGKILL);
  EXPECT_EQ(result.error, "/bin/sleep: timed out after 200ms, killed");
  ExpectNoChildLeft();
}

// Whether the process is gone (or a zombie, dead and waiting for its parent to reap it).
bool Dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.compare(close + 1, 3, " Z ") == 0;
}

bool DiesSoon(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Dead(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  return Dead(pid);
}

TEST(ProcRun, ATimeoutKillsWhatTheChildStartedToo) {
  struct Case {
    const char* what;
    std::string script;  // prints the pid of a process it leaves behind
  };
  const Case cases[] = {
      {"child hangs", "sleep 1000 & echo $!; exec sleep 1000"},
      {"child exits, its child holds the output", "sleep 1000 & echo $!"},
      {"child hangs, its child writes elsewhere",
       "sleep 1000 >/dev/null 2>&1 & echo $!; exec sleep 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result result = Shell(c.script, milliseconds(300));
    EXPECT_TRUE(result.timed_out);
    const pid_t left = static_cast<pid_t>(std::atoi(result.out.c_str()));
    ASSERT_GT(left, 0) << result.out;
    EXPECT_TRUE(DiesSoon(left));
    ::kill(left, SIGKILL);  // in case it survived
  }
  ExpectNoChildLeft();
}

// CPU time this thread has used so far.
std::chrono::microseconds ThreadCpu() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  const auto time = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return time(usage.ru_utime) + time(usage.ru_stime);
}

TEST(ProcRun, WaitsWithoutSpinningForWhatTheChildLeftHoldingItsOutput) {
  // The child exits at once; what it started keeps one of its streams open for a second.
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"standard output held", "sleep 1 2>/dev/null & echo done"},
      {"standard error held", "sleep 1 >/dev/null & echo done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cpu_before = ThreadCpu();
    const auto began = std::chrono::steady_clock::now();
    const Result result = Shell(c.script);
    const auto wall = std::chrono::steady_clock::now() - began;
    const auto cpu = ThreadCpu() - cpu_before;
    EXPECT_FALSE(result.timed_out) << result.error;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "done\n");
    EXPECT_GE(wall, std::chrono::seconds(1)) << "it did not wait for the end of the output";
    EXPECT_LT(cpu, wall / 10) << "CPU " << cpu.count() << " us";
  }
  ExpectNoChildLeft();
}

TEST(ProcRun, OutputOverTheLimitKillsTheChild) {
  constexpr std::size_t kCap = 1024 * 1024;
  struct Case {
    const char* what;
    std::string script;
    bool too_large;
  };
  const Case cases[] = {
      {"standard output at the limit", "head -c 1048576 /dev/zero", false},
      {"standard output over it", "head -c 1048577 /dev/zero; exec sleep 1000", true},
      {"standard error over it", "head -c 1048577 /dev/zero >&2; exec sleep 1000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto began = std::chrono::steady_clock::now();
    const Result result = proc::Run("/bin/sh", {"-c", c.script}, kPlenty, kCap);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(result.too_large, c.too_large);
    EXPECT_FALSE(result.timed_out);
    if (c.too_large) {
      EXPECT_EQ(result.term_signal, SIGKILL);
      EXPECT_EQ(result.error, "/bin/sh: output too large (over 1 MiB), killed");
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.out.size(), kCap);
    }
  }
  ExpectNoChildLeft();
}

TEST(ProcRun, HandsStreamsToSinksPieceByPieceWithinTheLimit) {
  constexpr std::size_t kCap = 1024 * 1024;
  struct Case {
    const char* what;
    std::string script;
    bool sink_err;
    std::size_t out_size;  // what the output sink is handed
    std::string err;       // what standard error's sink is handed, or what is kept of it
    bool too_large;
  };
  const Case cases[] = {
      {"both streams to sinks", "head -c 1048576 /dev/zero; printf e >&2", true, kCap, "e", false},
      {"standard error kept", "head -c 1000 /dev/zero; printf e >&2", false, 1000, "e", false},
      {"standard output over the limit", "head -c 1048577 /dev/zero; exec sleep 1000", true, 0, "",
       true},
      {"standard error over the limit", "head -c 1048577 /dev/zero >&2; exec sleep 1000", true, 0,
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t out_size = 0;
    std::string err;
    Sinks sinks;
    sinks.out = [&](std::string_view piece) { out_size += piece.size(); };
    if (c.sink_err) sinks.err = [&](std::string_view piece) { err += piece; };
    const Result result = proc::Run("/bin/sh", {"-c", c.script}, kPlenty, kCap, sinks);
    EXPECT_EQ(result.too_large, c.too_large);
    EXPECT_EQ(result.out, "") << "handed to the sink, not kept";
    EXPECT_LE(out_size, kCap);
    if (c.too_large) {
      EXPECT_EQ(result.error, "/bin/sh: output too large (over 1 MiB), killed");
      continue;
    }
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(out_size, c.out_size);
    EXPECT_EQ(c.sink_err ? err : result.err, c.err);
    if (c.sink_err) {
      EXPECT_EQ(result.err, "");
    }
  }
  ExpectNoChildLeft();
}

TEST(ProcRun, ChildGetsOurEnvironmentEmptyInputAndNoOtherDescriptors) {
  ASSERT_EQ(::setenv("DYNAMICDNS_PROC_PROBE", "a b$c", 1), 0);
  EXPECT_EQ(Shell("printf %s \"$DYNAMICDNS_PROC_PROBE\"").out, "a b$c");
  ::unsetenv("DYNAMICDNS_PROC_PROBE");

  EXPECT_EQ(proc::Run("/usr/bin/readlink", {"/proc/self/fd/0"}, kPlenty).out, "/dev/null\n");
  EXPECT_EQ(Shell("wc -c").out, "0\n");

  // A descriptor of ours without close-on-exec must not reach the child either.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  EXPECT_EQ(Shell("exec ls /proc/self/fd").out, "0\n1\n2\n3\n");  // 3: ls's own listing
  ::close(leaky);
}

TEST(ProcRun, PassesArgumentsUntouchedWithoutAShell) {
  EXPECT_EQ(proc::Run("/usr/bin/printf", {"%s|", "a b", "$HOME", "*", ""}, kPlenty).out,
            "a b|$HOME|*||");
}

}  // namespace
}  // namespace dynamicdns::proc
