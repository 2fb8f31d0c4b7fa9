// A small command-line engine: nested commands, boolean flags with shorthands, generated help,
// suggestions for mistyped commands, and shell completion. The texts it prints are fixed.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace dynamicdns::cli {

// A boolean flag local to one command: `--name`, and `-x` when it has a shorthand.
struct Flag {
  std::string name;
  char shorthand = '\0';
  std::string help;
};

// What an action receives: its positional words and the value of each of its flags.
struct Invocation {
  std::vector<std::string> words;
  std::map<std::string, bool> flags;
};

// Returns the exit status of the run.
using Action = std::function<int(const Invocation&)>;

struct Command {
  std::string name;
  std::string use;         // use line after the parent's path; empty: the name alone
  std::string short_text;  // the text of its row in the parent's listing
  std::string long_text;   // heads the command's own help
  std::vector<Flag> flags;
  std::vector<Command> children;  // in look-up order
  Action action;                  // none: the command shows its help
  bool no_args = false;           // positional words are an error
  bool hidden = false;            // left out of listings, suggestions and completion
};

// Runs the tree over args (the words after the program name). Adds the `help` and `completion`
// commands to the root, and answers the completion scripts when args[0] is `__complete` or
// `__completeNoDesc`. Help and completion output go to out; errors, and usage after an error,
// go to err. Returns 1 after a command-line error, the action's status when one ran, else 0.
int Execute(Command root, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err);

}  // namespace dynamicdns::cli
