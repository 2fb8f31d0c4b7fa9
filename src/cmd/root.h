// The command tree of dynamicdns and its actions.
#pragma once

#include "platform/cli/cli.h"

namespace dynamicdns::cmd {

// The program's command tree with its actions (the fuzz target runs it with the actions
// replaced, so that no request is made).
cli::Command RootCommand();

// Process entry: assembles the command tree, loads the embedded configuration (start-up line),
// then runs Execute. Returns the process exit status.
int Main(int argc, char** argv);

// Runs the command tree over the process arguments; a command-line error ends the process with
// status 1.
void Execute(int argc, char** argv);

}  // namespace dynamicdns::cmd
