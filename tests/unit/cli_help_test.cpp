/*
 * Builds small command trees by hand and compares the usage and help text with the exact expected
 * layout. Usage and Help take the path from the root to the command and the flags to list, so no
 * command line is parsed and no action runs here.
 */
#include <gtest/gtest.h>

#include "platform/cli/help.h"

namespace dynamicdns::cli {
namespace {

Command Leaf(const std::string& name, const std::string& short_text = "") {
  Command cmd;
  cmd.name = name;
  cmd.short_text = short_text;
  cmd.action = [](const Invocation&) { return 0; };
  return cmd;
}

TEST(CliHelpTest, NameColumnWidensForALongChildAndHiddenChildrenAreNotListed) {
  Command root;
  root.name = "prog";
  // The children are added out of order to show that the listing is sorted by name. The longest
  // name has 18 characters, so "zeta" is padded to 18 and one space follows the column.
  root.children = {Leaf("zeta", "last"), Leaf("a-rather-long-name", "first")};
  Command secret = Leaf("secret");
  secret.hidden = true;
  root.children.push_back(secret);
  EXPECT_EQ(Usage({&root}, {}),
            "Usage:\n"
            "  prog [command]\n"
            "\n"
            "Available Commands:\n"
            "  a-rather-long-name first\n"
            "  zeta               last\n"
            "\n"
            "Use \"prog [command] --help\" for more information about a command.\n");
}

TEST(CliHelpTest, FlagHelpStartsThreeSpacesAfterTheLongestLeftPartSortedByName) {
  Command root;
  root.name = "prog";
  Command cmd = Leaf("run");
  // A shorthand of '\0' means the flag has none; its place stays blank so that the long names line
  // up.
  const std::vector<Flag> flags = {
      {"verbose", 'v', "say more"}, {"dry-run", '\0', "change nothing"}, HelpFlag(cmd)};
  EXPECT_EQ(Usage({&root, &cmd}, flags),
            "Usage:\n"
            "  prog run [flags]\n"
            "\n"
            "Flags:\n"
            "      --dry-run   change nothing\n"
            "  -h, --help      help for run\n"
            "  -v, --verbose   say more\n");
}

TEST(CliHelpTest, LongTextHeadsTheHelpButNeverTheUsage) {
  Command root;
  root.name = "prog";
  Command cmd = Leaf("run", "Run it");
  cmd.use = "run [what]";
  cmd.long_text = "Runs what it is told.\n\n";
  const std::string usage =
      "Usage:\n  prog run [what] [flags]\n\nFlags:\n  -h, --help   help for run\n";
  EXPECT_EQ(Usage({&root, &cmd}, {HelpFlag(cmd)}), usage);
  // The long text ends in two newlines and the short text below in none, yet exactly one blank
  // line separates either from the usage.
  EXPECT_EQ(Help({&root, &cmd}, {HelpFlag(cmd)}), "Runs what it is told.\n\n" + usage);
  cmd.long_text.clear();
  EXPECT_EQ(Help({&root, &cmd}, {HelpFlag(cmd)}), "Run it\n\n" + usage);
}

}  // namespace
}  // namespace dynamicdns::cli
