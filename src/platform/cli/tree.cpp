/*
 * Look-ups and small derived values over the command tree, which is only read here.
 */
#include "platform/cli/tree.h"

#include <algorithm>

namespace dynamicdns::cli {

bool IsListed(const Command& cmd) { return !cmd.hidden; }

bool HasListedChildren(const Command& cmd) {
  return std::any_of(cmd.children.begin(), cmd.children.end(), IsListed);
}

// Hidden commands are found as well. The pointer leads into parent.children, so it lasts only
// until that vector changes or goes away.
const Command* FindChild(const Command& parent, std::string_view name) {
  for (const Command& child : parent.children) {
    if (child.name == name) return &child;
  }
  return nullptr;
}

std::string CommandPath(const Path& path) {
  std::string out;
  for (const Command* cmd : path) {
    if (!out.empty()) out += ' ';
    out += cmd->name;
  }
  return out;
}

Flag HelpFlag(const Command& cmd) {
  return {std::string(kHelpFlagName), 'h', "help for " + cmd.name};
}

// Works on a copy, so cmd.flags never gains the help flag.
std::vector<Flag> FlagsWithHelp(const Command& cmd) {
  std::vector<Flag> flags = cmd.flags;
  flags.push_back(HelpFlag(cmd));
  return flags;
}

}  // namespace dynamicdns::cli
