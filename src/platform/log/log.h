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

// The stamped line for text at the present moment, line break included, without credentials:
// an error text may quote a URL whole, a proxy's included.
std::string Stamped(std::string_view text);

// Writes Stamped(text) to standard error in one write.
void Line(std::string_view text);

}  // namespace dynamicdns::log
