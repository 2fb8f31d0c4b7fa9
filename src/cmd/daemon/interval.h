// The interval word of `daemon`: read as a signed 64-bit decimal number of seconds, exactly as
// Go's strconv.ParseInt(word, 10, 64) reads it, and turned into the timer's period.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace dynamicdns::cmd {

struct Interval {
  std::chrono::nanoseconds period{0};  // positive when error is empty
  std::string error;                   // the text for standard error, line break included
};

// The period given by the first of the daemon's words: a missing word, a malformed or
// out-of-range number, a count of zero or below, or one whose nanoseconds overflow, is an error.
Interval ParseInterval(const std::vector<std::string>& args);

}  // namespace dynamicdns::cmd
