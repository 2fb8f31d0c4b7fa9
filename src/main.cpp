#include <csignal>

#include "cmd/root.h"

int main(int argc, char** argv) {
  // A reader of our output that went away must not end the program: a write to a closed pipe
  // then fails with EPIPE, and the output is lost, instead of raising SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  return dynamicdns::cmd::Execute(argc, argv);
}
