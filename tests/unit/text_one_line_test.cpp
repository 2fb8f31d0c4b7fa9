#include <gtest/gtest.h>

#include <string>

#include "platform/text/one_line.h"

namespace dynamicdns::text {
namespace {

TEST(TextOneLineTest, NothingInTheTextCanEndTheLine) {
  const struct {
    const char* name;
    std::string text;
    std::string line;
  } cases[] = {
      {"plain", "2001:db8::5", "2001:db8::5"},
      {"empty", "", ""},
      {"line feeds", "2001:db8::5\nMAINPID=1\nWATCHDOG=trigger",
       "2001:db8::5 MAINPID=1 WATCHDOG=trigger"},
      {"carriage return, tab, vertical tab, form feed", "a\r\n\t\v\fb", "a     b"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a b "},
      {"C1 controls",
       "a\xc2\x80\xc2\x85\xc2\x9f"
       "b",
       "a   b"},
      {"line and paragraph separators",
       "a\xe2\x80\xa8\xe2\x80\xa9"
       "b",
       "a  b"},
      {"kept: letters beyond ASCII", "\xc2\xa0\xc3\xa9\xe7\xbd\x91\xf0\x9f\x99\x82",
       "\xc2\xa0\xc3\xa9\xe7\xbd\x91\xf0\x9f\x99\x82"},
      {"bytes that are not UTF-8", "a\xff\xc3(\xed\xa0\x80",
       "a\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      // No piece of a line that quotes the text can pass for a journal priority.
      {"less-than signs", "<0>eth0<", "\\u003c0>eth0\\u003c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OneLine(c.text, 100), c.line);
  }
}

TEST(TextOneLineTest, ALongTextIsCutBeforeACharacterWithAMark) {
  const struct {
    const char* name;
    std::string text;
    std::size_t max;
    std::string line;
  } cases[] = {
      {"fits exactly", "abcdef", 6, "abcdef"},
      {"one byte over", "abcdefg", 6, "abc..."},
      {"cut before a character of three bytes", "ab\xe7\xbd\x91\xe7\xbd\x91", 7, "ab..."},
      {"a replacement counts its three bytes", "abc\xff\xff", 7, "abc..."},
      {"a replaced line break stays one byte", "a\nb\nc", 5, "a b c"},
      {"no room for more than the mark", "abcd", 3, "..."},
      {"no room even for the mark", "abcd", 2, ""},
      {"nothing at all", "a", 0, ""},
      {"an escape counts its six bytes", "ab<", 8, "ab\\u003c"},
      {"the cut falls before an escape, never inside it", "ab<<", 10, "ab..."},
      {"an escape before the cut stays", "ab<<", 12, "ab\\u003c..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = OneLine(c.text, c.max);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(line.size(), c.max);
  }
  // A text of any length costs no more than the bound.
  EXPECT_EQ(OneLine(std::string(1 << 20, '\n'), 8), "     ...");
}

}  // namespace
}  // namespace dynamicdns::text
