#include "cmd/output.h"

#include <cstdio>

#include "platform/log/log.h"

namespace dynamicdns::cmd {

void Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void EchoPiece(std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); }

void EndEcho(bool echoed) {
  if (echoed) std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Fail(int exit_status, std::string_view text) {
  std::fflush(stdout);
  // It ends the program: the journal files it as an error.
  log::Write(log::Priority::Error, text);
  return exit_status;
}

}  // namespace dynamicdns::cmd
