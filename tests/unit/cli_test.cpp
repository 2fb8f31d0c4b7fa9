/*
 * Runs whole command lines through Execute on the program's command tree and checks the exit
 * status, both output streams and which action ran. The tree's real actions are replaced by one
 * that only records its name and words, so nothing is looked up or updated. Expected texts are put
 * together from the root usage and two small builders, which means a change of layout or wording
 * has to be made there first. The tests go from choosing a command, through flag errors, to the
 * help and completion commands.
 */
#include "platform/cli/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace dynamicdns::cli {
namespace {

using Words = std::vector<std::string>;

// What one run left behind. A test can tell a refused command line from an executed one by `ran`,
// since the recording action writes nothing to the streams.
struct Outcome {
  int status = 0;
  std::string ran;  // "name word word..." of the action that ran; empty when none ran
  std::string out;
  std::string err;
};

// The program's own tree with actions that record what they were given.
Command RecordingTree(std::string& ran) {
  // The action keeps a reference to `ran`, so that string must outlive the tree. Each word is put
  // in brackets, which keeps an empty word visible as "[]" and shows where one word ends and the
  // next begins.
  return testing_support::ProgramTree([&ran](const std::string& name, const Invocation& call) {
    ran = name;
    for (const std::string& word : call.words) ran += " [" + word + "]";
    return 0;
  });
}

Outcome RunTree(const Words& args) {
  Outcome outcome;
  std::ostringstream out;
  std::ostringstream err;
  // The tree is a temporary that lives until Execute returns, and its actions write straight into
  // outcome.ran during the call.
  outcome.status = Execute(RecordingTree(outcome.ran), args, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// Commands are sorted by name, and those without a short text still get the padding of the name
// column. The help-topic test cuts one line out of this text by its length, so the two must change
// together.
const std::string kRootUsage =
    "Usage:\n"
    "  dynamicdns [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  daemon      \n"
    "  help        Help about any command\n"
    "  ipv4        \n"
    "  update      \n"
    "  version     \n"
    "\n"
    "Flags:\n"
    "  -h, --help     help for dynamicdns\n"
    "  -t, --toggle   Help message for toggle\n"
    "\n"
    "Use \"dynamicdns [command] --help\" for more information about a command.\n";

// Fits only commands that have no children and no flag besides help, such as update and daemon.
std::string UsageOf(const std::string& name) {
  return "Usage:\n  dynamicdns " + name + " [flags]\n\nFlags:\n  -h, --help   help for " + name +
         "\n";
}

// The word must come already quoted and escaped. A suggestion block ends in a newline of its own,
// so a blank line then separates it from the "Run" line.
std::string UnknownCommand(const std::string& quoted_word, const std::string& block = "") {
  return "Error: unknown command " + quoted_word + " for \"dynamicdns\"" + block +
         "\nRun 'dynamicdns --help' for usage.\n";
}

// After "--" even "-5" and "--help" are plain words, and the "--" itself is dropped. An empty word
// before the command is passed over in the search for a name but still reaches the action, as
// "ipv4 []" shows.
TEST(CliDispatchTest, ActionGetsPositionalWordsWhereverFlagsStand) {
  const struct {
    Words args;
    std::string ran;
  } cases[] = {
      {{"update", "a", "b"}, "update [a] [b]"},
      {{"version", "-", "x"}, "version [-] [x]"},  // a lone dash is a word
      {{"daemon", "--", "-5", "--help"}, "daemon [-5] [--help]"},
      {{"update", ""}, "update []"},
      {{"", "ipv4"}, "ipv4 []"},  // an empty word names no command
      {{"update", "daemon"}, "update [daemon]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome got = RunTree(c.args);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.ran, c.ran);
    EXPECT_EQ(got.out + got.err, "") << c.ran;
  }
}

// The toggle's value makes no difference here: "-t=0" gives the same help as "-t". In {"--", "x"}
// the word after "--" is not looked up as a command, so it is not refused as unknown, and {"-h",
// "update"} shows the root's help rather than that of update.
TEST(CliDispatchTest, HelpIsShownForTheRootForHelpFlagsAndForTrueToggles) {
  const Words cases[] = {{},         {"-t"},   {"--toggle=T"}, {"-t=0"}, {"-th"}, {"-h", "update"},
                         {"--help"}, {"help"}, {"--", "x"},    {"-"}};
  for (const Words& args : cases) {
    const Outcome got = RunTree(args);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, kRootUsage) << testing::PrintToString(args);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.ran, "");
  }
}

// A help flag wins even when positional words came before it, and the help command ignores words
// left over once it has found its topic.
TEST(CliDispatchTest, SubcommandHelpInsteadOfItsAction) {
  for (const Words& args : {Words{"update", "-h"}, Words{"update", "x", "--help"},
                            Words{"help", "update", "x"}, Words{"update", "--help=true"}}) {
    const Outcome got = RunTree(args);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, UsageOf("update")) << testing::PrintToString(args);
    EXPECT_EQ(got.ran, "");
  }
}

// The first word that could name a command decides: in {"-t", "foo", "update"} the later "update"
// does not rescue the line, and in {"foo", "--help"} the unknown name is reported before the help
// flag counts. "hlp" and "__complete2" get no suggestion although each is one edit from a name,
// because help and hidden commands are not offered.
TEST(CliDispatchTest, UnknownCommandsAreRefusedWithSuggestions) {
  const struct {
    Words args;
    std::string err;
  } cases[] = {
      {{"foo"}, UnknownCommand("\"foo\"")},
      {{"foo", "--help"}, UnknownCommand("\"foo\"")},
      {{"-t", "foo", "update"}, UnknownCommand("\"foo\"")},
      {{"updat"}, UnknownCommand("\"updat\"", "\n\nDid you mean this?\n\tupdate\n")},
      {{"UPDATE"}, UnknownCommand("\"UPDATE\"", "\n\nDid you mean this?\n\tupdate\n")},
      {{"ipv6"}, UnknownCommand("\"ipv6\"", "\n\nDid you mean this?\n\tipv4\n")},
      {{"v"}, UnknownCommand("\"v\"", "\n\nDid you mean this?\n\tversion\n")},
      {{"hlp"}, UnknownCommand("\"hlp\"")},
      {{"__complete2"}, UnknownCommand("\"__complete2\"")},
      {{"x\ty\"z"}, UnknownCommand("\"x\\ty\\\"z\"")},
      {{"<0>x"}, UnknownCommand("\"\\u003c0>x\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome got = RunTree(c.args);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.ran, "");
  }
}

// The command is chosen before its flags are checked. That is why {"-t", "update"} fails with the
// usage of update: the toggle belongs to the root alone, even when it stands before the command's
// name. In "-ht" the valid help letter does not save the group, since the unknown 't' is still an
// error.
TEST(CliDispatchTest, FlagErrorsAreFollowedByTheChosenCommandsUsage) {
  const struct {
    Words args;
    std::string error;
    std::string usage;
  } cases[] = {
      {{"update", "-t"}, "unknown shorthand flag: 't' in -t", UsageOf("update")},
      {{"-t", "update"}, "unknown shorthand flag: 't' in -t", UsageOf("update")},
      {{"update", "-ht"}, "unknown shorthand flag: 't' in -ht", UsageOf("update")},
      {{"daemon", "-5"}, "unknown shorthand flag: '5' in -5", UsageOf("daemon")},
      {{"update", "--toggle"}, "unknown flag: --toggle", UsageOf("update")},
      {{"--version"}, "unknown flag: --version", kRootUsage},
      {{"--foo", "update"}, "unknown flag: --foo", kRootUsage},  // --foo takes "update"
      {{"-x", "update"}, "unknown shorthand flag: 'x' in -x", kRootUsage},
      {{"-tx"}, "unknown shorthand flag: 'x' in -tx", kRootUsage},
      {{"-t="}, "unknown shorthand flag: '=' in -t=", kRootUsage},
      {{"---x"}, "bad flag syntax: ---x", kRootUsage},
      // A word from the command line never brings a "<" of its own into the line.
      {{"---<0>"}, "bad flag syntax: ---\\u003c0>", kRootUsage},
      {{"--<0>=1"}, "unknown flag: --\\u003c0>", kRootUsage},
      {{"-<0>"}, "unknown shorthand flag: '\\u003c' in -\\u003c0>", kRootUsage},
      {{"--toggle=<0>"},
       "invalid argument \"\\u003c0>\" for \"-t, --toggle\" flag: strconv.ParseBool: parsing "
       "\"\\u003c0>\": invalid syntax",
       kRootUsage},
      {{"--toggle=x"},
       "invalid argument \"x\" for \"-t, --toggle\" flag: strconv.ParseBool: parsing \"x\": "
       "invalid syntax",
       kRootUsage},
      {{"-t=yes"},
       "invalid argument \"yes\" for \"-t, --toggle\" flag: strconv.ParseBool: parsing \"yes\": "
       "invalid syntax",
       kRootUsage},
      {{"--toggle="},
       "invalid argument \"\" for \"-t, --toggle\" flag: strconv.ParseBool: parsing \"\": "
       "invalid syntax",
       kRootUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome got = RunTree(c.args);
    EXPECT_EQ(got.status, 1);
    // The usage already ends in a newline, so the one added here leaves a blank line at the end.
    // Unknown-command errors have no such line.
    EXPECT_EQ(got.err, "Error: " + c.error + "\n" + c.usage + "\n");
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.ran, "");
  }
}

TEST(CliDispatchTest, EveryBooleanSpellingIsAccepted) {
  for (const char* value : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_EQ(RunTree({std::string("--toggle=") + value}).out, kRootUsage) << value;
  }
  // Only the status is compared for the false spellings; a value that was not understood would
  // give status 1.
  for (const char* value : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_EQ(RunTree({std::string("--toggle=") + value}).status, 0) << value;
  }
  // Lower, upper and capitalised forms are accepted, but other mixtures of case are not.
  EXPECT_EQ(RunTree({"--toggle=tRUE"}).status, 1);
}

TEST(CliHelpCommandTest, UnknownTopicListsTheWordsAndTheRootUsageWithoutItsHelpFlag) {
  std::string usage = kRootUsage;
  // The erased line is 37 characters long with its newline: 17 up to the help text, 19 for "help
  // for dynamicdns" and 1 for the line end. The toggle line keeps its spacing, so the rest of the
  // usage stays as it was.
  usage.erase(usage.find("  -h, --help     help for dynamicdns\n"), 37);
  const struct {
    Words args;
    std::string topic;
  } cases[] = {
      {{"help", "foo", "bar"}, "[`foo` `bar`]"},
      {{"help", "updat"}, "[`updat`]"},
      {{"help", "a`b", "c\n"}, "[\"a`b\" \"c\\n\"]"},
      {{"help", "<0>"}, "[\"\\u003c0>\"]"},
  };
  // A word is shown in backquotes unless it holds something they cannot carry, such as a
  // backquote, a newline or a "<" that must be escaped. An unknown topic goes to the error stream,
  // yet the status stays 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome got = RunTree(c.args);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "Unknown help topic " + c.topic + "\n" + usage);
    EXPECT_EQ(got.out, "");
  }
}

TEST(CliCompletionTest, CompletionShowsItsHelpWhateverFollowsButShellsTakeNoWords) {
  const Outcome plain = RunTree({"completion"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("Usage:\n  dynamicdns completion [command]\n"), std::string::npos);
  // Unlike the root, the completion command does not refuse a word that names none of its
  // children; it shows its own help.
  EXPECT_EQ(RunTree({"completion", "x"}).out, plain.out);
  EXPECT_EQ(RunTree({"help", "completion"}).out, plain.out);

  const Outcome extra = RunTree({"completion", "bash", "--no-descriptions", "x"});
  // The flag before "x" is accepted, so the extra word is the only error. The message names the
  // full command path, and the usage shown is that of the shell's command.
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.err,
            "Error: unknown command \"x\" for \"dynamicdns completion bash\"\n"
            "Usage:\n"
            "  dynamicdns completion bash [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help              help for bash\n"
            "      --no-descriptions   disable completion descriptions\n"
            "\n");
}

TEST(CliCompletionTest, ScriptsAskForDescriptionsUnlessTold) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    const std::string with = RunTree({"completion", shell}).out;
    const std::string without = RunTree({"completion", shell, "--no-descriptions"}).out;
    EXPECT_NE(with.find("__complete"), std::string::npos) << shell;
    // "__complete" is also the beginning of "__completeNoDesc", so finding the short name proves
    // little by itself. This check is the one that tells the two scripts apart.
    EXPECT_EQ(with.find("__completeNoDesc"), std::string::npos) << shell;
    EXPECT_NE(without.find("__completeNoDesc"), std::string::npos) << shell;
  }
}

}  // namespace
}  // namespace dynamicdns::cli
