// Runs a child program directly (absolute path, no shell), with the environment inherited,
// an empty standard input, and both output streams captured, or handed piece by piece to the
// caller as they arrive. The child is always reaped.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dynamicdns::proc {

struct Result {
  bool started = false;  // false: the program could not be started (see error)
  bool exited = false;   // true: it exited normally with exit_status
  int exit_status = -1;
  int term_signal = 0;     // the signal that ended it, when it did not exit normally
  bool timed_out = false;  // killed because it outlived the time limit
  bool too_large = false;  // killed because a stream held more than the output limit
  std::string out;         // captured standard output (empty when it went to a sink)
  std::string err;         // captured standard error (empty when it went to a sink)
  std::string error;       // a human-readable reason when !started, timed out or non-zero
};

// The most either output stream may hold; a program that writes more is killed.
inline constexpr std::size_t kMaxOutput = std::size_t{64} * 1024 * 1024;

// Takes a stream's bytes piece by piece as they arrive, instead of keeping them in the Result.
using Sink = std::function<void(std::string_view)>;

struct Sinks {
  Sink out;  // empty: standard output is kept in Result::out
  Sink err;  // empty: standard error is kept in Result::err
};

// Runs program with args (the child's argv[0] is the program path; args follow it), waiting at
// most `limit`. The child runs in a process group of its own: when it outlives the limit (or
// what it started holds its output open past it), or when a stream exceeds max_output bytes,
// the whole group is killed, and the child is reaped. Error texts: "fork/exec <program>:
// <reason>" when it cannot start, "exit status <n>", "signal: <name>", for a timeout
// "<program>: timed out after <limit>, killed", and for too much output "<program>: output too
// large (over <max_output>), killed" (out and err are then empty). max_output counts a stream's
// bytes whether they are kept or handed to a sink, which never sees the piece that crosses it.
// No file descriptor of ours reaches the child besides its three standard streams.
Result Run(const std::string& program, const std::vector<std::string>& args,
           std::chrono::milliseconds limit, std::size_t max_output = kMaxOutput,
           const Sinks& sinks = {});

// The process group of the program Run is running, recorded while it runs so that a process
// that ends early can end it too (the ip utility outlived a daemon stopped mid-run).
// ShareRunningGroup makes the record one that this process's children write and it reads: a
// program that a child of this process runs is ended by EndRunningGroup here, once the child has
// died without reaping it. Called once, before any child process is made.
void ShareRunningGroup();

// Kills the recorded process group, if a program is running, and forgets it. Async-signal-safe.
void EndRunningGroup();

// How a child ended, from its wait status (waitpid(2)), as the error texts above give it: "exit
// status <n>", or "signal: <name>" with the signal's description lower-cased at its start.
std::string DescribeWaitStatus(int wait_status);

// A time limit as the error texts give it: "<n>s" for whole seconds, else "<n>ms".
std::string DescribeLimit(std::chrono::milliseconds limit);

// What an error text ends with when the child was killed for it.
inline constexpr std::string_view kKilled = ", killed";

}  // namespace dynamicdns::proc
