/*
 * Sends completion requests through Execute on the program's command tree and compares the
 * complete reply text. Both tests use one helper, which also expects status 0 and an empty error
 * stream, so a request that matches nothing still succeeds. Candidates come one to a line, and the
 * reply closes with the line ":4" even when there are none.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/cli/complete.h"
#include "test_support.h"

namespace dynamicdns::cli {
namespace {

// The reply to a completion request, as the program writes it.
std::string Reply(const std::vector<std::string>& words, bool descriptions = false) {
  const Command root =
      testing_support::ProgramTree([](const std::string&, const Invocation&) { return 0; });
  // The request is an ordinary argument list: the request command's name, then the words typed so
  // far, the last being the one under the cursor.
  std::vector<std::string> args = {descriptions ? "__complete" : "__completeNoDesc"};
  args.insert(args.end(), words.begin(), words.end());
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(Execute(root, args, out, err), 0);
  EXPECT_EQ(err.str(), "");
  return out.str();
}

TEST(CliCompleteTest, CandidatesForTheWordAtTheCursor) {
  const struct {
    std::vector<std::string> words;
    std::string reply;
  } cases[] = {
      {{""}, "version\nupdate\ndaemon\nipv4\nhelp\ncompletion\n:4\n"},
      {{}, "version\nupdate\ndaemon\nipv4\nhelp\ncompletion\n:4\n"},
      {{"u"}, "update\n:4\n"},
      {{"-t", "d"}, "daemon\n:4\n"},
      {{"x"}, ":4\n"},
      {{"__c"}, ":4\n"},  // the request command itself is hidden
      {{"help", "i"}, "ipv4\n:4\n"},
      {{"help", "completion", "f"}, "fish\n:4\n"},
      {{"help", "update", ""}, ":4\n"},
      {{"help", "nope", ""}, ":4\n"},
      {{"completion", ""}, "bash\nzsh\nfish\npowershell\n:4\n"},
      {{"completion", "bash", ""}, ":4\n"},
      {{"update", ""}, ":4\n"},
      {{"foo", ""}, ":4\n"},
      {{"-"}, "--help\n-h\n--toggle\n-t\n:4\n"},
      {{"--t"}, "--toggle\n:4\n"},
      {{"update", "-"}, "--help\n-h\n:4\n"},
      {{"completion", "zsh", "--"}, "--help\n--no-descriptions\n:4\n"},
      {{"update", "--", "-"}, ":4\n"},
  };
  // With {"-t", "d"} the flag does not count as a command, so "d" is still completed from the
  // root's commands.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(Reply(c.words), c.reply);
  }
}

TEST(CliCompleteTest, DescriptionsFollowATabWhenAsked) {
  EXPECT_EQ(Reply({"h"}, true), "help\tHelp about any command\n:4\n");
  EXPECT_EQ(Reply({"-t"}, true), "-t\tHelp message for toggle\n:4\n");
  // The version command has no short text, so its line carries no tab either.
  EXPECT_EQ(Reply({"ver"}, true), "version\n:4\n");
}

}  // namespace
}  // namespace dynamicdns::cli
