#include "cmd/output.h"

#include <cstdio>
#include <string>

#include "platform/log/log.h"
#include "platform/text/text.h"

namespace dynamicdns::cmd {

void Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

Echo StartEcho() {
  Echo echo;
  if (log::StdoutIsJournal()) echo.journal = log::JournalLines{log::Priority::Info};
  return echo;
}

void EchoPiece(Echo& echo, std::string_view piece) {
  if (!echo.journal) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
    return;
  }
  // The reply's lines are written whole, so a "<" in them is escaped: journald may still cut a
  // line at a LineMax set low, and a piece beginning "<0>" would be read as a priority.
  const std::string lines = log::PrefixPiece(*echo.journal, text::EscapeLessThan(piece));
  std::fwrite(lines.data(), 1, lines.size(), stdout);
}

void EndEcho(Echo& echo, bool echoed) {
  if (echoed) EchoPiece(echo, "\n");
  std::fflush(stdout);
}

int Fail(int exit_status, std::string_view text) {
  std::fflush(stdout);
  // It ends the program: the journal files it as an error.
  log::Write(log::Priority::Error, text);
  return exit_status;
}

}  // namespace dynamicdns::cmd
