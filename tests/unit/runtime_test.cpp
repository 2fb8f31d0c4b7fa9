/*
 * Checks the line TakeEnvironment returns for a value it refuses. It asks for variables through a
 * callback, so the tests supply values without touching the real environment. Each row of
 * kRunTimeRows is tried with each bad value, so a new row is covered without a change here.
 */
#include "options/runtime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dynamicdns::options {
namespace {

// The string constructor that repeats takes one char, too little for a three-byte character or a
// four-byte escape.
std::string Repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(RuntimeTest, ALongBadValueIsQuotedByItsStartAndItsLength) {
  const std::string wide = "\xe7\xbd\x91";  // three bytes
  const struct {
    const char* name;
    std::string value;
    std::string shown;
  } values[] = {
      {"plain", std::string(120000, 'x'), '"' + std::string(64, 'x') + "\"... (120000 bytes)"},
      {"digits", std::string(120000, '7'), '"' + std::string(64, '7') + "\"... (120000 bytes)"},
      // 2 + 20 characters fill 62 bytes; the 21st would cross the cut.
      {"cut before a character", "ab" + Repeated(wide, 40000),
       "\"ab" + Repeated(wide, 20) + "\"... (120002 bytes)"},
      // The value is cut before it is quoted, so no escape is cut in two.
      {"escapes", std::string(120000, '\x01'),
       '"' + Repeated("\\x01", 64) + "\"... (120000 bytes)"},
      {"65 bytes", std::string(65, 'x'), '"' + std::string(64, 'x') + "\"... (65 bytes)"},
      {"64 bytes", std::string(64, 'x'), '"' + std::string(64, 'x') + '"'},
  };
  for (const RunTimeRow& row : kRunTimeRows) {
    const std::string variable = "DYNAMICDNS_" + std::string(row.name);
    for (const auto& v : values) {
      SCOPED_TRACE(variable + ", " + v.name);
      const std::optional<std::string> line =
          TakeEnvironment([&](std::string_view name) -> std::optional<std::string> {
            // Just one variable is set at a time, so the line returned must be about that one.
            if (name == variable) return v.value;
            return std::nullopt;
          });
      // An ASSERT, because the checks below dereference the line.
      ASSERT_TRUE(line.has_value());
      EXPECT_TRUE(line->starts_with(variable + " must be ")) << *line;
      EXPECT_TRUE(line->ends_with(", got " + v.shown + "\n")) << *line;
      // The longest quote is 64 escapes of 4 bytes, 256 in all, against a value of 120000 bytes.
      EXPECT_LT(line->size(), 1024u);
    }
  }
}

}  // namespace
}  // namespace dynamicdns::options
