// Date-and-time-stamped lines on standard error: "YYYY/MM/DD HH:MM:SS <text>" in local time.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace dynamicdns::log {

// "YYYY/MM/DD HH:MM:SS" for the given moment, in local time.
std::string Timestamp(std::time_t when);

// Writes one stamped line to standard error (a line break is added).
void Line(std::string_view text);

// Writes one stamped line, flushes standard output and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace dynamicdns::log
