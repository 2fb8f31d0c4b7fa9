// Suggestions for a word that names no subcommand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/cli.h"

namespace dynamicdns::cli {

// Edit distance (insertions, deletions, substitutions) between two byte strings.
std::size_t Levenshtein(std::string_view a, std::string_view b);

// Names of the listed children of cmd, in look-up order, that are within distance 2 of word or
// start with it, both compared in lower case. `help` and hidden commands are never suggested.
std::vector<std::string> Suggestions(const Command& cmd, std::string_view word);

// "\n\nDid you mean this?\n" and a tab-indented line per suggestion; empty without suggestions.
std::string SuggestionBlock(const Command& cmd, std::string_view word);

}  // namespace dynamicdns::cli
