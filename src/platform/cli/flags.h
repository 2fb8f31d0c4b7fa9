// Parsing the words given to the chosen command into boolean flags and positional words.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/cli.h"

namespace dynamicdns::cli {

struct ParsedFlags {
  std::vector<std::string> words;      // positional words, in order
  std::map<std::string, bool> values;  // every flag by long name; false unless given
  // The first fault; empty when parsing succeeded. The word it names is quoted, or written as
  // given with each "<" as \u003c, so that no piece of it can pass for a journal priority.
  std::string error;
};

// `--name`, `--name=value`, `-x`, groups like `-xy`, `-x=value`; `--` ends the flags, a lone
// `-` is a positional word, and flags may follow positional words.
ParsedFlags ParseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args);

// The value of a boolean written as 1, t, T, TRUE, true, True, 0, f, F, FALSE, false or False.
std::optional<bool> ParseBool(std::string_view text);

}  // namespace dynamicdns::cli
