/*
 * Turns environment variables into checked settings and hands them out by row index.
 * TakeEnvironment builds a whole new state beside the current one and moves it in after the last
 * row passes, so a refused value leaves the earlier settings standing. The getters and the status
 * text read that one shared state and fall back to the build's values while it is empty. It has no
 * lock, so TakeEnvironment must not run while another thread reads.
 */
#include "options/runtime.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/text/go_quote.h"
#include "platform/text/text.h"

namespace dynamicdns::options {
namespace {

constexpr std::string_view kPrefix = "DYNAMICDNS_";
// The most bytes of a refused value the line quotes: every good value fits, and a bad one is
// recognised by its start, whatever the length the environment gave it.
constexpr std::size_t kShownBytes = 64;

// The values in force, by row; empty until TakeEnvironment, when the build's values stand.
struct RunTimeState {
  std::vector<std::int64_t> values;  // BOOL and INTEGER rows
  std::vector<std::string> texts;    // TEXT rows (empty for the others)
};

RunTimeState& Taken() {
  static RunTimeState taken;
  return taken;
}

// The check function alone marks a text row, so a text row without one would be parsed as a
// number.
bool IsText(const RunTimeRow& row) { return row.check != nullptr; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::optional<std::int64_t> ParseBool(std::string_view text) {
  const std::string word = Lower(text);
  if (word == "on" || word == "yes" || word == "true" || word == "1") return 1;
  if (word == "off" || word == "no" || word == "false" || word == "0") return 0;
  return std::nullopt;
}

std::optional<std::int64_t> ParseInteger(std::string_view text, const RunTimeRow& row) {
  // Eighteen digits stay below 10^18, so std::stoll cannot overflow and throw. Leading zeros count
  // towards the length: "007" gives 7, nineteen zeros are refused.
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), text::IsDigit)) {
    return std::nullopt;
  }
  const std::int64_t value = std::stoll(std::string(text));
  if (value < row.least || value > row.most) return std::nullopt;
  return value;
}

std::string WhatItMustBe(const RunTimeRow& row) {
  if (IsText(row)) return std::string(row.what);
  if (row.boolean) return "on or off";
  return "a whole number from " + std::to_string(row.least) + " to " + std::to_string(row.most);
}

std::string Shown(const RunTimeRow& row, std::int64_t value, std::string_view value_text) {
  std::string text(row.label);
  text += ' ';
  if (IsText(row)) {
    text += value_text;
  } else {
    text += row.boolean ? (value != 0 ? "on" : "off") : std::to_string(value);
  }
  if (!row.unit.empty()) {
    text += ' ';
    text += row.unit;
  }
  return text;
}

}  // namespace

std::optional<std::string> FromProcess(std::string_view name) {
  // std::getenv needs a terminated string, which a string_view does not promise. A variable set to
  // nothing comes back as an empty string, not nullopt, so it is checked like any other value.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> TakeEnvironment(const Environment& environment) {
  RunTimeState taken;
  for (const RunTimeRow& row : kRunTimeRows) {
    const std::string variable = std::string(kPrefix) + std::string(row.name);
    std::optional<std::string> given = environment(variable);
    // A text the build took (its configure-time pattern is coarser than the check) is checked
    // as one from the environment would be.
    if (!given && IsText(row) && !row.check(row.build_text)) given = std::string(row.build_text);
    if (!given) {
      taken.values.push_back(row.build);
      taken.texts.emplace_back(row.build_text);
      continue;
    }
    // For a text row 0 only marks the value as accepted; pushing it keeps both vectors the same
    // length, so one index serves both.
    std::optional<std::int64_t> value;
    if (IsText(row)) {
      if (row.check(*given)) value = 0;
    } else {
      value = row.boolean ? ParseBool(*given) : ParseInteger(*given, row);
    }
    if (!value) {
      return variable + " must be " + WhatItMustBe(row) + ", got " +
             text::QuoteShortened(*given, kShownBytes) + "\n";
    }
    taken.values.push_back(*value);
    taken.texts.push_back(IsText(row) ? *given : std::string());
  }
  Taken() = std::move(taken);
  return std::nullopt;
}

std::string FromEnvironmentText() {
  std::string text;
  const RunTimeState& taken = Taken();
  for (std::size_t i = 0; i < taken.values.size() && i < kRunTimeRows.size(); ++i) {
    const RunTimeRow& row = kRunTimeRows[i];
    // Values are compared, not their source: a variable that repeats the build's value is not
    // listed.
    if (IsText(row) ? taken.texts[i] == row.build_text : taken.values[i] == row.build) continue;
    if (!text.empty()) text += ", ";
    text += Shown(row, taken.values[i], taken.texts[i]);
  }
  if (text.empty()) return text;
  return text + " (from the environment)";
}

std::int64_t RunTimeValue(std::size_t index) {
  const RunTimeState& taken = Taken();
  if (index < taken.values.size()) return taken.values[index];
  // Nothing checks the index here, so it must be below kRunTimeRows.size().
  return kRunTimeRows[index].build;
}

std::string_view RunTimeText(std::size_t index) {
  const RunTimeState& taken = Taken();
  // The view points into the shared state, so a later successful TakeEnvironment leaves it
  // dangling.
  if (index < taken.texts.size()) return taken.texts[index];
  return kRunTimeRows[index].build_text;
}

}  // namespace dynamicdns::options
