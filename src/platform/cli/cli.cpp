/*
 * Runs a command line against a tree of commands and turns the outcome into output and an exit
 * status. Execute first completes its own copy of the tree with the help and completion commands,
 * then either answers a completion request or passes the words to RunCommand. RunCommand chooses
 * the command, parses the flags left over for it, and calls its action only when no error, help
 * request or missing action has ended the run. Each branch flushes the stream it wrote to before
 * it returns.
 */
#include "platform/cli/cli.h"

#include <array>
#include <ostream>

#include "platform/cli/complete.h"
#include "platform/cli/dispatch.h"
#include "platform/cli/flags.h"
#include "platform/cli/help.h"
#include "platform/cli/scripts.h"
#include "platform/cli/suggest.h"
#include "platform/text/go_quote.h"
#include "platform/text/text.h"

namespace dynamicdns::cli {
namespace {

constexpr std::string_view kErrorPrefix = "Error: ";
constexpr std::string_view kNoDescriptionsFlag = "no-descriptions";
// The order here is the order of the completion command's children. A new shell also needs its own
// branch in ShellLong.
constexpr std::array<std::string_view, 4> kShells{"bash", "zsh", "fish", "powershell"};

constexpr std::string_view kHelpLong =
    "Print the help of the command named by the words that follow, for example\n"
    "\"@PROG@ help update\". Without words, print the help of @PROG@ itself.";
constexpr std::string_view kCompletionLong =
    "Generate the autocompletion script for @PROG@ for the specified shell.\n"
    "The help of each shell's command tells how to load its script.";
constexpr std::string_view kBashLong =
    "Generate the autocompletion script for the bash shell.\n\n"
    "To load completions in the current shell session:\n\n"
    "\tsource <(@PROG@ completion bash)\n\n"
    "To load completions for every new session, add that line to ~/.bashrc.";
constexpr std::string_view kZshLong =
    "Generate the autocompletion script for the zsh shell.\n\n"
    "Shell completion must be enabled first; if it is not, add this line to ~/.zshrc:\n\n"
    "\tautoload -U compinit; compinit\n\n"
    "To load completions in the current shell session:\n\n"
    "\tsource <(@PROG@ completion zsh)\n\n"
    "To load completions for every new session, add that line to ~/.zshrc after compinit.";
constexpr std::string_view kFishLong =
    "Generate the autocompletion script for the fish shell.\n\n"
    "To load completions in the current shell session:\n\n"
    "\t@PROG@ completion fish | source\n\n"
    "To load completions for every new session, add that line to ~/.config/fish/config.fish.";
constexpr std::string_view kPowerShellLong =
    "Generate the autocompletion script for powershell.\n\n"
    "To load completions in the current shell session:\n\n"
    "\t@PROG@ completion powershell | Out-String | Invoke-Expression\n\n"
    "To load completions for every new session, add that line to your PowerShell profile.";

std::string WithProgram(std::string_view text, const std::string& program) {
  std::string out(text);
  text::ReplaceAll(out, "@PROG@", program);
  return out;
}

std::string_view ShellLong(std::string_view shell) {
  if (shell == "bash") return kBashLong;
  if (shell == "zsh") return kZshLong;
  if (shell == "fish") return kFishLong;
  // Whatever is not matched above gets the PowerShell text, so this relies on callers passing
  // names from kShells.
  return kPowerShellLong;
}

// True when the words after `help` name no command.
bool UnknownTopic(const Command& root, const Choice& topic) {
  // A path of one means that not even the first word matched. Once a command is found, further
  // words are ignored: "help completion tcsh" shows the help of completion.
  return topic.path.size() == 1 && !CommandWords(topic.rest, root).empty();
}

Command HelpCommand(const Command& root, std::ostream& out, std::ostream& err) {
  Command help;
  help.name = std::string(kHelpName);
  help.use = "help [command]";
  help.short_text = "Help about any command";
  help.long_text = WithProgram(kHelpLong, root.name);
  // The action keeps a reference to root, not a copy, so root must outlive the command. It also
  // means that help sees the children added to root after this call, itself included.
  help.action = [&root, &out, &err](const Invocation& call) {
    const Choice topic = Choose(root, call.words);
    if (UnknownTopic(root, topic)) {
      err << "Unknown help topic " << text::QuoteList(call.words) << "\n"
          << Usage({&root}, root.flags) << std::flush;
      // An unknown topic is reported on err but still ends with status 0, unlike the command-line
      // errors in RunCommand.
      return 0;
    }
    out << Help(topic.path, FlagsWithHelp(*topic.path.back())) << std::flush;
    return 0;
  };
  return help;
}

Command ShellCommand(std::string_view shell, const std::string& program, std::ostream& out) {
  Command cmd;
  cmd.name = std::string(shell);
  cmd.short_text = "Generate the autocompletion script for " + cmd.name;
  cmd.long_text = WithProgram(ShellLong(shell), program);
  cmd.flags = {{std::string(kNoDescriptionsFlag), '\0', "disable completion descriptions"}};
  cmd.no_args = true;
  // The shell view is captured as it is, which holds because it points at a string literal;
  // program is copied, since the caller's string may go away first.
  cmd.action = [shell, program, &out](const Invocation& call) {
    // ParseFlags enters each declared flag with a value, so at() finds this one even when it was
    // not given.
    const bool descriptions = !call.flags.at(std::string(kNoDescriptionsFlag));
    out << CompletionScript(shell, program, descriptions) << std::flush;
    return 0;
  };
  return cmd;
}

// No action is set, so RunCommand prints the help for a bare "completion", and also for
// "completion tcsh", with status 0.
Command CompletionCommand(const std::string& program, std::ostream& out) {
  Command completion;
  completion.name = "completion";
  completion.short_text = "Generate the autocompletion script for the specified shell";
  completion.long_text = WithProgram(kCompletionLong, program);
  for (const std::string_view shell : kShells) {
    completion.children.push_back(ShellCommand(shell, program, out));
  }
  return completion;
}

// The error for a word that names no command where one is wanted.
std::string UnknownCommand(std::string_view word, const std::string& path) {
  return "unknown command " + text::QuoteString(word) + " for " + text::QuoteString(path);
}

// Error text, a line break, then the usage of the command and an empty line.
int FailWithUsage(std::ostream& err, const std::string& error, const Path& path,
                  const std::vector<Flag>& flags) {
  err << kErrorPrefix << error << "\n" << Usage(path, flags) << "\n" << std::flush;
  return 1;
}

// Runs the command the words choose, or says why none can run.
int RunCommand(const Command& root, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
  const Choice choice = Choose(root, args);
  const Command& cmd = *choice.path.back();
  const std::string path = CommandPath(choice.path);
  // Only a word left at the root is refused here. Below the root, leftover words go on to the flag
  // parser and then to the action or the no_args check.
  if (choice.path.size() == 1 && !cmd.children.empty()) {
    // This comes before flag parsing, so "--bogus=1 foo" is reported as the unknown command foo.
    // In "--bogus foo" the unknown flag swallows foo, no word is left, and ParseFlags reports the
    // flag instead.
    const std::vector<std::string> words = CommandWords(choice.rest, cmd);
    if (!words.empty()) {
      err << kErrorPrefix << UnknownCommand(words.front(), path)
          << SuggestionBlock(cmd, words.front()) << "\n"
          << "Run '" << path << " --help' for usage.\n"
          << std::flush;
      return 1;
    }
  }
  const std::vector<Flag> flags = FlagsWithHelp(cmd);
  const ParsedFlags parsed = ParseFlags(flags, choice.rest);
  if (!parsed.error.empty()) return FailWithUsage(err, parsed.error, choice.path, flags);
  // Help is tested before no_args, so "completion bash extra --help" prints help rather than an
  // error.
  if (parsed.values.at(std::string(kHelpFlagName)) || !cmd.action) {
    out << Help(choice.path, flags) << std::flush;
    return 0;
  }
  // Words after "--" count here too, since ParseFlags puts them in parsed.words.
  if (cmd.no_args && !parsed.words.empty()) {
    return FailWithUsage(err, UnknownCommand(parsed.words.front(), path), choice.path, flags);
  }
  return cmd.action(Invocation{parsed.words, parsed.values});
}

}  // namespace

int Execute(Command root, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err) {
  // Root is a by-value parameter, so the caller's tree stays unchanged and the reference kept by
  // the help action is valid until Execute returns. root.name must already be set, because the
  // help texts are built with it here.
  root.children.push_back(HelpCommand(root, out, err));
  root.children.push_back(CompletionCommand(root.name, out));
  // The two request names are not in the tree, so they work only as the first word; anywhere else
  // they are ordinary words.
  if (!args.empty() && (args.front() == kCompleteName || args.front() == kCompleteNoDescName)) {
    const bool descriptions = args.front() == kCompleteName;
    // With nothing after the request name this range is empty, which CompletionReply treats as
    // completing an empty word.
    out << CompletionReply(root, {args.begin() + 1, args.end()}, descriptions) << std::flush;
    return 0;
  }
  return RunCommand(root, args, out, err);
}

}  // namespace dynamicdns::cli
