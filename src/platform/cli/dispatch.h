// Choosing the command that a list of words names.
#pragma once

#include <string>
#include <vector>

#include "platform/cli/tree.h"

namespace dynamicdns::cli {

struct Choice {
  Path path;                      // root first, the chosen command last
  std::vector<std::string> rest;  // the words left for the chosen command, flags included
};

// The words that may name subcommands of cmd: flag words are skipped, and a flag word that cmd
// does not know as a boolean flag and that has no `=` also skips the word after it. `--` ends
// the list; empty words and a lone `-` are skipped.
std::vector<std::string> CommandWords(const std::vector<std::string>& args, const Command& cmd);

// Follows the leading command words from root as long as each names a child. The help flag is
// not known at this stage, so `-h word` skips word.
Choice Choose(const Command& root, const std::vector<std::string>& args);

}  // namespace dynamicdns::cli
