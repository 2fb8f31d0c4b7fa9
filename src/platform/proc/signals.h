// Signals held back for a while: what must go together (a write and the cut that follows it,
// starting a child and recording it) is never parted by a handler or by a signal's default
// action, which runs once the signals are let through again.
#pragma once

#include <signal.h>

#include <initializer_list>

namespace dynamicdns::proc {

class SignalsHeld {
 public:
  // Blocks the signals in the calling thread while this lives.
  explicit SignalsHeld(std::initializer_list<int> signals);
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The thread's signal mask from before.
  const sigset_t& Before() const { return before_; }

 private:
  sigset_t before_;
};

// The signals that ask a process to end: while they are held, it ends only afterwards.
inline constexpr std::initializer_list<int> kEndingSignals = {SIGTERM, SIGINT, SIGHUP};

}  // namespace dynamicdns::proc
