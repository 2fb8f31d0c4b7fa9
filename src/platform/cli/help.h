// The usage and help texts of a command.
#pragma once

#include <string>
#include <vector>

#include "platform/cli/tree.h"

namespace dynamicdns::cli {

// "Usage:" with the use line and/or "<path> [command]", the listing of subcommands (sorted by
// name), the given flags (sorted by name) and the closing "Use ..." line. Ends with a line break.
std::string Usage(const Path& path, const std::vector<Flag>& flags);

// The command's long (or short) text and an empty line, when it has one, then its usage.
std::string Help(const Path& path, const std::vector<Flag>& flags);

}  // namespace dynamicdns::cli
