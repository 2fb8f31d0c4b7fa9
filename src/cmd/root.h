// The command tree of dynamicdns, its actions, and the process entry.
#pragma once

#include "platform/cli/cli.h"

namespace dynamicdns::cmd {

// The program's command tree with its actions (tests and the fuzz target run it with the
// actions replaced, so that no request is made).
cli::Command RootCommand();

// Process entry: assembles the command tree, loads the embedded configuration and prints its
// start-up line, then runs the tree over the process arguments. Returns the exit status: 0, 1
// after a command-line error or a fatal log line, 2 for an unusable configuration or interval.
int Execute(int argc, char** argv);

}  // namespace dynamicdns::cmd
