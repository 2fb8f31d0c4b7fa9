// Answers the requests of the completion scripts.
//
// The scripts run `<program> __complete <words before the cursor...> <word at the cursor>`
// (`__completeNoDesc` for no descriptions). After the program's start-up line the reply holds
// one candidate per line, "name<TAB>description" or the name alone, and ends with the line ":4"
// (the directive: never fall back to file names).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/cli.h"

namespace dynamicdns::cli {

inline constexpr std::string_view kCompleteName = "__complete";
inline constexpr std::string_view kCompleteNoDescName = "__completeNoDesc";

// The reply for words (the last one is the word being completed; none counts as empty):
// subcommand names, the command names after `help`, or the flags of the command when the word
// starts with a dash.
std::string CompletionReply(const Command& root, std::vector<std::string> words, bool descriptions);

}  // namespace dynamicdns::cli
