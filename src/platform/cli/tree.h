// Small facts about a command tree that dispatch, help and completion share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/cli.h"

namespace dynamicdns::cli {

inline constexpr std::string_view kHelpName = "help";
inline constexpr std::string_view kHelpFlagName = "help";

// The commands from the root down to one command.
using Path = std::vector<const Command*>;

// Shown in help listings, suggestions and completion.
bool IsListed(const Command& cmd);
bool HasListedChildren(const Command& cmd);

// The child named exactly name (case-sensitive), or nullptr.
const Command* FindChild(const Command& parent, std::string_view name);

// The names along the path joined by spaces, e.g. "dynamicdns completion bash".
std::string CommandPath(const Path& path);

// The -h/--help flag a command gets when it is about to run or its help is shown.
Flag HelpFlag(const Command& cmd);

// The command's own flags followed by its help flag.
std::vector<Flag> FlagsWithHelp(const Command& cmd);

}  // namespace dynamicdns::cli
