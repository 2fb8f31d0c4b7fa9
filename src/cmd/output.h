// The one place that writes the program's own output and decides how a failed run ends.
#pragma once

#include <string_view>

namespace dynamicdns::cmd {

// Exit statuses besides 0 and the command-line engine's 1.
inline constexpr int kFatalExitStatus = 1;     // a fatal log line (the ip utility failed)
inline constexpr int kAbnormalExitStatus = 2;  // an unusable daemon interval or embedded config

// Writes text to standard output and flushes it, so a reader sees it at once.
void Print(std::string_view text);

// Writes one piece of the registration reply to standard output as it arrives.
void EchoPiece(std::string_view piece);

// Ends the echo of a reply: a line break when a reply body was echoed; then flushes.
void EndEcho(bool echoed);

// Flushes standard output, writes text to standard error and returns exit_status, which the
// caller hands back up to main.
int Fail(int exit_status, std::string_view text);

}  // namespace dynamicdns::cmd
