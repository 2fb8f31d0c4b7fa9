// Date-and-time-stamped lines on standard error: "YYYY/MM/DD HH:MM:SS <text>" in local time.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace dynamicdns::log {

// "YYYY/MM/DD HH:MM:SS" for the given moment, in local time.
std::string Timestamp(std::time_t when);

// text with the user information of every URL in it removed: "http://user:secret@host/" becomes
// "http://host/". A URL runs from its "scheme://" to the next blank or quote; its last "@"
// ends the user information.
std::string WithoutCredentials(std::string_view text);

// Writes one stamped line to standard error (a line break is added), without credentials: an
// error text may quote a URL whole, a proxy's included.
void Line(std::string_view text);

// Writes one stamped line, flushes standard output and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace dynamicdns::log
