/*
 * Finds the deepest command that the words name, before any flag is parsed. Choose goes down the
 * tree one level per pass, using CommandWords to find the next name and WithoutCommandWord to take
 * it out of the remaining words. Both scans must skip flags and their values by the same rules, or
 * the word removed would not be the word that was matched.
 */
#include "platform/cli/dispatch.h"

#include <algorithm>

namespace dynamicdns::cli {
namespace {

bool KnowsLong(const Command& cmd, std::string_view name) {
  return std::any_of(cmd.flags.begin(), cmd.flags.end(),
                     [&](const Flag& flag) { return flag.name == name; });
}

bool KnowsShort(const Command& cmd, char letter) {
  return std::any_of(cmd.flags.begin(), cmd.flags.end(),
                     [&](const Flag& flag) { return flag.shorthand == letter; });
}

// A flag word that is taken to carry its value in the next word.
bool TakesNextWord(const std::string& word, const Command& cmd) {
  // Callers must handle "--" first: here it would look like an unknown flag with an empty name and
  // take the next word. Groups such as "-ab" are longer than two characters and take nothing.
  if (word.find('=') != std::string::npos) return false;
  if (word.starts_with("--")) return !KnowsLong(cmd, std::string_view(word).substr(2));
  return word.size() == 2 && word[0] == '-' && !KnowsShort(cmd, word[1]);
}

bool IsFlagWord(const std::string& word) { return word.starts_with("-"); }

// args without the first occurrence of word in a command position.
std::vector<std::string> WithoutCommandWord(std::vector<std::string> args, const std::string& word,
                                            const Command& cmd) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    // With --x unknown, "--x update update" skips the first update as a value and erases the
    // second, the same one CommandWords reported.
    if (TakesNextWord(args[i], cmd)) {
      ++i;
      continue;
    }
    if (!IsFlagWord(args[i]) && args[i] == word) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return args;
}

}  // namespace

std::vector<std::string> CommandWords(const std::vector<std::string>& args, const Command& cmd) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (TakesNextWord(word, cmd)) {
      ++i;
      continue;
    }
    if (!word.empty() && !IsFlagWord(word)) words.push_back(word);
  }
  return words;
}

Choice Choose(const Command& root, const std::vector<std::string>& args) {
  // The path holds pointers, not copies, so root must outlive the choice.
  Choice choice{{&root}, args};
  while (true) {
    const Command& current = *choice.path.back();
    const std::vector<std::string> words = CommandWords(choice.rest, current);
    if (words.empty()) return choice;
    const Command* next = FindChild(current, words.front());
    if (next == nullptr) return choice;
    // words holds copies, so its front stays valid while rest is moved out. For "completion bash"
    // the passes remove completion, then bash, and the third finds no words and returns.
    choice.rest = WithoutCommandWord(std::move(choice.rest), words.front(), current);
    choice.path.push_back(next);
  }
}

}  // namespace dynamicdns::cli
