/*
 * Checks the edit distance on word pairs, then the suggestions built for a mistyped command name
 * on a hand-made tree. The tree needs only names and a hidden mark, since nothing is executed.
 */
#include <gtest/gtest.h>

#include "platform/cli/suggest.h"

namespace dynamicdns::cli {
namespace {

TEST(CliSuggestTest, LevenshteinDistance) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},         {"", "abc", 3},     {"update", "update", 0},   {"updat", "update", 1},
      {"ipv6", "ipv4", 1}, {"hlp", "help", 1}, {"vresion", "version", 2}, {"kitten", "sitting", 3},
      {"daemon", "", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(Levenshtein(c.a, c.b), c.distance);
    // The distance must not depend on which word comes first, so each pair is also tried swapped.
    EXPECT_EQ(Levenshtein(c.b, c.a), c.distance);
  }
}

TEST(CliSuggestTest, CloseOrPrefixNamesInLookUpOrderNeverHelpOrHidden) {
  Command root;
  for (const char* name : {"version", "update", "daemon", "ipv4", "help", "completion", "vers"}) {
    Command child;
    child.name = name;
    root.children.push_back(child);
  }
  // This hides "vers", the last child added. Were it visible, it would join "version" in the
  // answers for "v" and "ver".
  root.children.back().hidden = true;
  const struct {
    const char* word;
    std::vector<std::string> names;
  } cases[] = {
      {"updat", {"update"}}, {"UPDATE", {"update"}},
      {"Ipv6", {"ipv4"}},    {"v", {"version"}},
      {"hlp", {}},           {"help2", {}},
      {"ver", {"version"}},  {"x", {}},
      {"daemonize", {}},     {"ipv", {"ipv4"}},
      {"pdate", {"update"}}, {"", {"version", "update", "daemon", "ipv4", "completion"}},
  };
  // Case is ignored, so "Ipv6" is one edit from "ipv4", while "daemonize" is three edits from
  // "daemon" and gets nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Suggestions(root, c.word), c.names);
  }
  EXPECT_EQ(SuggestionBlock(root, "vrsion"), "\n\nDid you mean this?\n\tversion\n");
  EXPECT_EQ(SuggestionBlock(root, "zzz"), "");
}

}  // namespace
}  // namespace dynamicdns::cli
