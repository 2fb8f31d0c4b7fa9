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

// The values in force, by row; empty until TakeEnvironment, when the build's values stand.
std::vector<std::int64_t>& Taken() {
  static std::vector<std::int64_t> values;
  return values;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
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
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), text::IsDigit)) {
    return std::nullopt;
  }
  const std::int64_t value = std::stoll(std::string(text));
  if (value < row.least || value > row.most) return std::nullopt;
  return value;
}

std::string WhatItMustBe(const RunTimeRow& row) {
  if (row.boolean) return "on or off";
  return "a whole number from " + std::to_string(row.least) + " to " + std::to_string(row.most);
}

std::string Shown(const RunTimeRow& row, std::int64_t value) {
  std::string text(row.label);
  text += ' ';
  text += row.boolean ? (value != 0 ? "on" : "off") : std::to_string(value);
  if (!row.unit.empty()) {
    text += ' ';
    text += row.unit;
  }
  return text;
}

}  // namespace

std::optional<std::string> FromProcess(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> TakeEnvironment(const Environment& environment) {
  std::vector<std::int64_t> values;
  for (const RunTimeRow& row : kRunTimeRows) {
    const std::string variable = std::string(kPrefix) + std::string(row.name);
    const std::optional<std::string> given = environment(variable);
    if (!given) {
      values.push_back(row.build);
      continue;
    }
    const std::optional<std::int64_t> value =
        row.boolean ? ParseBool(*given) : ParseInteger(*given, row);
    if (!value) {
      return variable + " must be " + WhatItMustBe(row) + ", got " + text::QuoteString(*given) +
             "\n";
    }
    values.push_back(*value);
  }
  Taken() = std::move(values);
  return std::nullopt;
}

std::string FromEnvironmentText() {
  std::string text;
  const std::vector<std::int64_t>& values = Taken();
  for (std::size_t i = 0; i < values.size() && i < kRunTimeRows.size(); ++i) {
    if (values[i] == kRunTimeRows[i].build) continue;
    if (!text.empty()) text += ", ";
    text += Shown(kRunTimeRows[i], values[i]);
  }
  if (text.empty()) return text;
  return text + " (from the environment)";
}

std::int64_t RunTimeValue(std::size_t index) {
  const std::vector<std::int64_t>& values = Taken();
  if (index < values.size()) return values[index];
  return kRunTimeRows[index].build;
}

}  // namespace dynamicdns::options
