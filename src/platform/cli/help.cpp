/*
 * Builds the usage and help texts as plain strings. Help puts the command's description in front
 * of what Usage returns, and Usage joins its sections from the row builders below. Whoever adds a
 * section must mind the line breaks: command rows begin with one, while flag rows have their last
 * one trimmed. Both functions describe the last element of the path, so the path must not be
 * empty.
 */
#include "platform/cli/help.h"

#include <algorithm>

#include "platform/text/text.h"

namespace dynamicdns::cli {
namespace {

constexpr std::size_t kMinNameColumn = 11;
constexpr std::size_t kFlagHelpGap = 3;

std::string PadRight(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A `use` text holds only the command's own part, as the parents' names are put before it: under
// "app", a use of "get NAME" with flags gives "app get NAME [flags]". A text that already has
// "[flags]" keeps it where it stands.
std::string UseLine(const Path& path, bool has_flags) {
  const Command& cmd = *path.back();
  std::string line = cmd.use.empty() ? cmd.name : cmd.use;
  if (path.size() > 1) line = CommandPath(Path(path.begin(), path.end() - 1)) + " " + line;
  if (has_flags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

// The column is sized over hidden children too, although they get no row. Sorting pointers leaves
// the children's own order alone.
std::string CommandRows(const Command& cmd) {
  std::size_t width = kMinNameColumn;
  for (const Command& child : cmd.children) width = std::max(width, child.name.size());
  std::vector<const Command*> listed;
  for (const Command& child : cmd.children) {
    if (IsListed(child)) listed.push_back(&child);
  }
  std::sort(listed.begin(), listed.end(),
            [](const Command* a, const Command* b) { return a->name < b->name; });
  std::string rows;
  for (const Command* child : listed) {
    rows += "\n  " + PadRight(child->name, width) + " " + child->short_text;
  }
  return rows;
}

std::string FlagLeftPart(const Flag& flag) {
  // Six spaces take the place of "  -x, ", so long names line up with or without a shorthand.
  if (flag.shorthand == '\0') return "      --" + flag.name;
  return std::string("  -") + flag.shorthand + ", --" + flag.name;
}

// One line per flag, sorted by name, help texts aligned three spaces after the longest left part.
std::string FlagRows(std::vector<Flag> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag& a, const Flag& b) { return a.name < b.name; });
  std::size_t width = 0;
  for (const Flag& flag : flags) width = std::max(width, FlagLeftPart(flag).size());
  std::string rows;
  for (const Flag& flag : flags) {
    rows += PadRight(FlagLeftPart(flag), width + kFlagHelpGap) + flag.help + "\n";
  }
  // Usage supplies the line breaks that follow the last row.
  return std::string(text::TrimEnd(rows));
}

}  // namespace

std::string Usage(const Path& path, const std::vector<Flag>& flags) {
  const Command& cmd = *path.back();
  const bool listing = HasListedChildren(cmd);
  std::string text = "Usage:";
  if (cmd.action) text += "\n  " + UseLine(path, !flags.empty());
  if (listing) text += "\n  " + CommandPath(path) + " [command]";
  if (listing) text += "\n\nAvailable Commands:" + CommandRows(cmd);
  if (!flags.empty()) text += "\n\nFlags:\n" + FlagRows(flags);
  if (listing) {
    text += "\n\nUse \"" + CommandPath(path) +
            " [command] --help\" for more information about a command.";
  }
  return text + "\n";
}

std::string Help(const Path& path, const std::vector<Flag>& flags) {
  const Command& cmd = *path.back();
  const std::string about(text::TrimEnd(cmd.long_text.empty() ? cmd.short_text : cmd.long_text));
  std::string text = about.empty() ? "" : about + "\n\n";
  if (cmd.action || !cmd.children.empty()) text += Usage(path, flags);
  return text;
}

}  // namespace dynamicdns::cli
