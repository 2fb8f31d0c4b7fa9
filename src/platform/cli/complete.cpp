/*
 * Works out what could stand at the cursor and formats it for the shell scripts. CompletionReply
 * splits off the last word as the partial one, and candidates() runs the earlier words through the
 * same Choose as a real run, so suggestions follow the command that would be executed. From there
 * the partial word and the chosen command decide between flags, help topics and subcommands.
 */
#include "platform/cli/complete.h"

#include <algorithm>

#include "platform/cli/dispatch.h"
#include "platform/cli/flags.h"

namespace dynamicdns::cli {
namespace {

constexpr std::string_view kNoFileDirective = ":4\n";

struct Candidate {
  std::string name;
  std::string description;
};

std::vector<Candidate> ChildCandidates(const Command& cmd, std::string_view partial) {
  std::vector<Candidate> out;
  for (const Command& child : cmd.children) {
    // An empty partial word is a prefix of every name, so all listed children are offered.
    if (IsListed(child) && child.name.starts_with(partial)) {
      out.push_back({child.name, child.short_text});
    }
  }
  return out;
}

std::vector<Candidate> FlagCandidates(const Command& cmd, std::string_view partial) {
  std::vector<Flag> flags = FlagsWithHelp(cmd);
  // Sorting works on a local copy, so the order of flags in the command itself does not change.
  std::sort(flags.begin(), flags.end(),
            [](const Flag& a, const Flag& b) { return a.name < b.name; });
  std::vector<Candidate> out;
  for (const Flag& flag : flags) {
    const std::string long_form = "--" + flag.name;
    if (long_form.starts_with(partial)) out.push_back({long_form, flag.help});
    // A partial "-" matches both forms and "--" only the long one. Without a shorthand this string
    // ends in a zero byte, which the next test keeps out of the reply.
    const std::string short_form = std::string("-") + flag.shorthand;
    if (flag.shorthand != '\0' && short_form.starts_with(partial)) {
      out.push_back({short_form, flag.help});
    }
  }
  return out;
}

// After `help`, the words so far name a command whose children come next.
std::vector<Candidate> HelpTopicCandidates(const Command& root, const Choice& choice,
                                           std::string_view partial) {
  const ParsedFlags parsed = ParseFlags(FlagsWithHelp(*choice.path.back()), choice.rest);
  // The search starts again at the root because topics are full command paths: after "help
  // completion" the children of completion are offered.
  const Choice topic = Choose(root, parsed.words);
  const bool unknown = topic.path.size() == 1 && !CommandWords(topic.rest, root).empty();
  if (!parsed.error.empty() || unknown) return {};
  return ChildCandidates(*topic.path.back(), partial);
}

std::vector<Candidate> candidates(const Command& root, const std::vector<std::string>& words,
                                  std::string_view partial) {
  const Choice choice = Choose(root, words);
  const Command& cmd = *choice.path.back();
  // After "--" a word with a dash is positional, so flags are no longer offered.
  const bool flags_ended =
      std::find(choice.rest.begin(), choice.rest.end(), "--") != choice.rest.end();
  if (partial.starts_with("-") && !flags_ended) return FlagCandidates(cmd, partial);
  // The length of two limits this to the root's own help command; a deeper command of the same
  // name is completed normally.
  if (choice.path.size() == 2 && cmd.name == kHelpName) {
    return HelpTopicCandidates(root, choice, partial);
  }
  // A leftover word that names no child means the cursor is past the subcommand position, so only
  // the directive line is sent.
  if (!CommandWords(choice.rest, cmd).empty()) return {};
  return ChildCandidates(cmd, partial);
}

}  // namespace

std::string CompletionReply(const Command& root, std::vector<std::string> words,
                            bool descriptions) {
  const std::string partial = words.empty() ? "" : words.back();
  if (!words.empty()) words.pop_back();
  std::string reply;
  for (const Candidate& candidate : candidates(root, words, partial)) {
    reply += candidate.name;
    if (descriptions && !candidate.description.empty()) reply += "\t" + candidate.description;
    reply += "\n";
  }
  return reply + std::string(kNoFileDirective);
}

}  // namespace dynamicdns::cli
