// The one place that writes the program's own output and decides how a failed run ends.
#pragma once

#include <optional>
#include <string_view>

#include "platform/log/log.h"

namespace dynamicdns::cmd {

// Exit statuses besides 0 and the command-line engine's 1.
inline constexpr int kFatalExitStatus = 1;     // a fatal log line (the ip utility failed)
inline constexpr int kAbnormalExitStatus = 2;  // an unusable daemon interval or embedded config

// Writes text to standard output and flushes it, so a reader sees it at once.
void Print(std::string_view text);

// The echo of one registration reply on standard output: as it came or, when standard output
// is the journal, each line whole under the informational priority, with every "<" in it written
// \u003c, so that a "<0>" in the reply is its text and never a priority.
struct Echo {
  std::optional<log::JournalLines> journal;
};

// An echo for standard output as it is now.
Echo StartEcho();

// Writes one piece of the registration reply to standard output as it arrives.
void EchoPiece(Echo& echo, std::string_view piece);

// Ends the echo of a reply: a line break when a reply body was echoed; then flushes.
void EndEcho(Echo& echo, bool echoed);

// Flushes standard output, writes text to standard error and returns exit_status, which the
// caller hands back up to main.
int Fail(int exit_status, std::string_view text);

}  // namespace dynamicdns::cmd
