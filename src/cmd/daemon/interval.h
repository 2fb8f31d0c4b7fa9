// The interval word of `daemon`: read as a signed 64-bit decimal number of seconds, exactly as
// Go's strconv.ParseInt(word, 10, 64) reads it, and turned into the timer's period.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dynamicdns::cmd {

struct ParsedInt {
  enum class Fault { None, Syntax, Range };
  Fault fault = Fault::None;
  std::int64_t value = 0;
};

// An optional single + or -, then one or more ASCII digits, scanned from the left; the first
// fault met decides between a syntax error and a range error.
ParsedInt ParseInt64(std::string_view word);

struct Interval {
  std::chrono::nanoseconds period{0};  // positive when error is empty
  std::string error;                   // the text for standard error, line break included
};

// The period given by the first of the daemon's words: a missing word, a malformed or
// out-of-range number, a count of zero or below, or one whose nanoseconds overflow, is an error.
Interval ParseInterval(const std::vector<std::string>& args);

}  // namespace dynamicdns::cmd
