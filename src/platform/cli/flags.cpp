/*
 * Parses the flags of one already chosen command into a map of booleans and a list of positional
 * words. ParseFlags walks the words and hands each flag word to ParseLong or ParseShortGroup,
 * which look the flag up and store its value through SetValue. Failures travel in parsed.error, so
 * callers must test it before they use the values.
 */
#include "platform/cli/flags.h"

#include <array>

#include "platform/text/go_quote.h"
#include "platform/text/text.h"

namespace dynamicdns::cli {
namespace {

const Flag* FindLong(const std::vector<Flag>& flags, std::string_view name) {
  for (const Flag& flag : flags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

const Flag* FindShort(const std::vector<Flag>& flags, char letter) {
  for (const Flag& flag : flags) {
    // Flags without a shorthand store a zero byte, so without the first test a zero letter would
    // match one of them.
    if (flag.shorthand != '\0' && flag.shorthand == letter) return &flag;
  }
  return nullptr;
}

// The flag as the invalid-argument message names it: "-t, --toggle" or "--name".
std::string DisplayName(const Flag& flag) {
  const std::string long_form = "--" + flag.name;
  if (flag.shorthand == '\0') return long_form;
  return std::string("-") + flag.shorthand + ", " + long_form;
}

// Stores value for flag, or the error when value is no boolean.
void SetValue(ParsedFlags& parsed, const Flag& flag, std::string_view value) {
  const std::optional<bool> parsed_value = ParseBool(value);
  if (!parsed_value) {
    parsed.error = "invalid argument " + text::QuoteString(value) + " for " +
                   text::QuoteString(DisplayName(flag)) + " flag: strconv.ParseBool: parsing " +
                   text::QuoteString(value) + ": invalid syntax";
    return;
  }
  // A repeated flag overwrites the earlier value, so the last one counts: "--name --name=false"
  // ends as false.
  parsed.values[flag.name] = *parsed_value;
}

void ParseLong(ParsedFlags& parsed, const std::vector<Flag>& flags, const std::string& word) {
  const std::string_view body = std::string_view(word).substr(2);
  // front() needs a non-empty body; ParseFlags ensures it by handling a bare "--" itself.
  if (body.front() == '-' || body.front() == '=') {
    parsed.error = "bad flag syntax: " + text::EscapeLessThan(word);
    return;
  }
  const std::size_t equals = body.find('=');
  // Without an equals sign the position is npos and substr takes the whole body. Only the first
  // one splits, so "--name=a=b" has the value "a=b".
  const std::string_view name = body.substr(0, equals);
  const Flag* flag = FindLong(flags, name);
  if (flag == nullptr) {
    parsed.error = "unknown flag: --" + text::EscapeLessThan(name);
    return;
  }
  // "--name=" passes an empty value, which ParseBool refuses, while "--name" alone means true.
  SetValue(parsed, *flag, equals == std::string_view::npos ? "true" : body.substr(equals + 1));
}

// A group of shorthands after one dash; `-x=value` gives x a value.
void ParseShortGroup(ParsedFlags& parsed, const std::vector<Flag>& flags, const std::string& word) {
  const std::string_view group = std::string_view(word).substr(1);
  for (std::size_t i = 0; i < group.size(); ++i) {
    const char letter = group[i];
    const Flag* flag = FindShort(flags, letter);
    if (flag == nullptr) {
      parsed.error =
          "unknown shorthand flag: " + text::QuoteByte(static_cast<unsigned char>(letter)) +
          " in -" + text::EscapeLessThan(group);
      return;
    }
    // "-t=" is t alone followed by the shorthand '=': a value needs at least one character.
    const bool has_value = i + 2 < group.size() && group[i + 1] == '=';
    // In "-ab=false" a is followed by b and becomes true; b is followed by "=" and takes the rest,
    // "false", which ends the group.
    if (has_value) {
      SetValue(parsed, *flag, group.substr(i + 2));
      return;
    }
    SetValue(parsed, *flag, "true");
    if (!parsed.error.empty()) return;
  }
}

}  // namespace

// Only these exact spellings count, so "tRUE", "yes" and "on" are refused.
std::optional<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  for (const std::string_view word : kTrue) {
    if (text == word) return true;
  }
  for (const std::string_view word : kFalse) {
    if (text == word) return false;
  }
  return std::nullopt;
}

ParsedFlags ParseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args) {
  ParsedFlags parsed;
  // Each declared flag starts as false, so callers can use at() without checking that it was
  // given.
  for (const Flag& flag : flags) parsed.values[flag.name] = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // An empty word and a lone "-" are positional. Parsing goes on after them, so flags may follow
    // positional words.
    if (word.size() < 2 || word[0] != '-') {
      parsed.words.push_back(word);
      continue;
    }
    if (word == "--") {
      // The marker itself is dropped and everything after it is kept unparsed, even a second "--".
      parsed.words.insert(parsed.words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                          args.end());
      break;
    }
    if (word[1] == '-') {
      ParseLong(parsed, flags, word);
    } else {
      ParseShortGroup(parsed, flags, word);
    }
    // Parsing stops at the first error, leaving the later words unread and their flags at false.
    if (!parsed.error.empty()) return parsed;
  }
  return parsed;
}

}  // namespace dynamicdns::cli
