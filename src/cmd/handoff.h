// A RunOutcome as bytes, for a run made in a child process to hand its outcome to the daemon.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cmd/outcome.h"

namespace dynamicdns::cmd {

// Every field, in the order of its declaration, each as "<length>:<bytes>"; a moment as its
// count of ticks of the monotonic clock, which means the same in the child and in the daemon that
// forked it.
std::string EncodeOutcome(const RunOutcome& outcome);

// The outcome EncodeOutcome wrote; nullopt for anything else (cut short, trailing bytes, a value
// that names no enumerator, a flag other than 0 or 1).
std::optional<RunOutcome> DecodeOutcome(std::string_view bytes);

}  // namespace dynamicdns::cmd
