// Runs a child program directly (absolute path, no shell), with the environment inherited,
// an empty standard input, and both output streams captured. The child is always reaped.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace dynamicdns::proc {

struct Result {
  bool started = false;  // false: the program could not be started (see error)
  bool exited = false;   // true: it exited normally with exit_status
  int exit_status = -1;
  int term_signal = 0;     // the signal that ended it, when it did not exit normally
  bool timed_out = false;  // killed because it outlived the time limit
  std::string out;         // captured standard output
  std::string err;         // captured standard error
  std::string error;       // a human-readable reason when !started, timed out or non-zero
};

// Runs program with args (the child's argv[0] is the program path; args follow it), waiting at
// most `limit`; a child that outlives it is killed and reaped. Error texts: "fork/exec <program>:
// <reason>" when it cannot start, "exit status <n>", "signal: <name>", and for a timeout
// "<program>: timed out after <limit>, killed". No file descriptor of ours reaches the child
// besides its three standard streams.
Result Run(const std::string& program, const std::vector<std::string>& args,
           std::chrono::milliseconds limit);

}  // namespace dynamicdns::proc
