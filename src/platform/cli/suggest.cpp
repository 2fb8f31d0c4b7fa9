/*
 * Compares a mistyped word with a command's children by edit distance and by prefix, and lays the
 * matches out as a text block.
 */
#include "platform/cli/suggest.h"

#include <algorithm>
#include <numeric>

#include "platform/cli/tree.h"
#include "platform/text/text.h"

namespace dynamicdns::cli {
namespace {

constexpr std::size_t kMaxDistance = 2;
constexpr std::string_view kDidYouMean = "\n\nDid you mean this?\n";

}  // namespace

std::size_t Levenshtein(std::string_view a, std::string_view b) {
  // One row of the distance table is enough: after round i, row[j] is the distance from the first
  // i bytes of a to the first j bytes of b.
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous round's value at j - 1, which row[j - 1] no longer holds.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> Suggestions(const Command& cmd, std::string_view word) {
  const std::string typed = text::LowerAscii(word);
  std::vector<std::string> names;
  for (const Command& child : cmd.children) {
    if (!IsListed(child) || child.name == kHelpName) continue;
    const std::string name = text::LowerAscii(child.name);
    // An empty word is a prefix of every name, and two-letter names are within reach of any
    // two-letter word.
    if (Levenshtein(typed, name) <= kMaxDistance || name.starts_with(typed)) {
      names.push_back(child.name);
    }
  }
  return names;
}

std::string SuggestionBlock(const Command& cmd, std::string_view word) {
  const std::vector<std::string> names = Suggestions(cmd, word);
  if (names.empty()) return "";
  std::string block(kDidYouMean);
  for (const std::string& name : names) block += "\t" + name + "\n";
  return block;
}

}  // namespace dynamicdns::cli
