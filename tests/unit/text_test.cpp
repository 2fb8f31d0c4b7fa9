#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/text/utf8.h"

namespace dynamicdns::text {
namespace {

TEST(TextTest, LowerAsciiChangesOnlyAsciiCapitals) {
  EXPECT_EQ(LowerAscii("Server.BaseURL"), "server.baseurl");
  EXPECT_EQ(LowerAscii("@[`{ AZaz09"), "@[`{ azaz09");
  // UTF-8 capitals (Ä, K as KELVIN SIGN) and other bytes are left as they are.
  EXPECT_EQ(LowerAscii("\xC3\x84\xE2\x84\xAA\xFF"), "\xC3\x84\xE2\x84\xAA\xFF");
  EXPECT_EQ(LowerAscii('Q'), 'q');
  EXPECT_EQ(LowerAscii('\xC4'), '\xC4');
}

TEST(TextTest, StartsWithNoCaseFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(StartsWithNoCase("HTTP/1.1 200", "http/"));
  EXPECT_TRUE(StartsWithNoCase("Location: /x", "location:"));
  EXPECT_TRUE(StartsWithNoCase("abc", ""));
  EXPECT_FALSE(StartsWithNoCase("ab", "abc"));
  EXPECT_FALSE(StartsWithNoCase("[x", "{x"));  // '[' and '{' differ by the case bit, not letters
  EXPECT_FALSE(StartsWithNoCase("\xC3\xA4", "\xC3\x84"));  // UTF-8 letters keep their case
}

TEST(TextTest, HexDigitsBothWays) {
  std::string out;
  AppendHex(out, 0xAB, 2);
  AppendHex(out, 0x0f, 2);
  AppendHex(out, 0x2028, 4);
  AppendHex(out, 0xF0000, 8);
  EXPECT_EQ(out, "ab0f2028000f0000");
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15},
               {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(HexValue(c.c), c.value);
  }
}

TEST(TextTest, ReplaceAllDoesNotSearchWhatItPutIn) {
  std::string text = "@P@ and @P@@P@";
  ReplaceAll(text, "@P@", "x@P@y");
  EXPECT_EQ(text, "x@P@y and x@P@yx@P@y");
  std::string shrinking = "aaaa";
  ReplaceAll(shrinking, "aa", "a");
  EXPECT_EQ(shrinking, "aa");
}

TEST(TextTest, EscapeLessThanWritesEveryLessThanSignAsItsJsonEscape) {
  EXPECT_EQ(EscapeLessThan(""), "");
  EXPECT_EQ(EscapeLessThan("no sign"), "no sign");
  EXPECT_EQ(EscapeLessThan("<0>a<<b>"), "\\u003c0>a\\u003c\\u003cb>");
  EXPECT_EQ(EscapeLessThan(std::string("\0\xff\\u003c", 8)), std::string("\0\xff\\u003c", 8));
}

TEST(TextTest, DecodeRuneRefusesWhatIsNotStrictUtf8) {
  const struct {
    std::string_view bytes;
    char32_t code;
    std::size_t width;
  } cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x80\xA8", 0x2028, 3},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC0\xAF", 0, 0},          // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xE2\x80", 0, 0},          // cut short
      {"\x80", 0, 0},              // a lone continuation byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Rune rune = DecodeRune(c.bytes, 0);
    EXPECT_EQ(rune.width, c.width);
    if (c.width == 0) continue;
    EXPECT_EQ(rune.code, c.code);
    std::string encoded;
    AppendRune(encoded, rune.code);
    EXPECT_EQ(encoded, c.bytes);
  }
}

TEST(TextTest, TrimTakesTheGivenBytesOffTheEnds) {
  const struct {
    std::string_view text;
    std::string_view blanks;
    std::string_view trimmed;
    std::string_view trimmed_end;
  } cases[] = {
      {" \t a b \r\n", kBlanks, "a b", " \t a b"},
      {"a", kBlanks, "a", "a"},
      {"", kBlanks, "", ""},
      {" \r\n\t", kBlanks, "", ""},
      {"\v a \f", kBlanks, "\v a \f", "\v a \f"},
      {"\t a\n ", " \t", "a\n", "\t a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed);
    EXPECT_EQ(TrimEnd(c.text, c.blanks), c.trimmed_end);
  }
}

TEST(TextTest, Utf8ByteAndSurrogateClasses) {
  const struct {
    unsigned char byte;
    std::size_t width;
    bool continuation;
  } bytes[] = {
      {0x00, 0, false}, {0x7F, 0, false}, {0x80, 0, true},  {0xBF, 0, true},  {0xC0, 0, false},
      {0xC1, 0, false}, {0xC2, 2, false}, {0xDF, 2, false}, {0xE0, 3, false}, {0xEF, 3, false},
      {0xF0, 4, false}, {0xF4, 4, false}, {0xF5, 0, false}, {0xFF, 0, false},
  };
  for (const auto& b : bytes) {
    SCOPED_TRACE(static_cast<int>(b.byte));
    EXPECT_EQ(SequenceWidth(b.byte), b.width);
    EXPECT_EQ(IsContinuation(b.byte), b.continuation);
  }
  EXPECT_FALSE(IsHighSurrogate(0xD7FF));
  EXPECT_TRUE(IsHighSurrogate(0xD800));
  EXPECT_TRUE(IsHighSurrogate(0xDBFF));
  EXPECT_FALSE(IsHighSurrogate(0xDC00));
  EXPECT_TRUE(IsLowSurrogate(0xDC00));
  EXPECT_TRUE(IsLowSurrogate(0xDFFF));
  EXPECT_FALSE(IsLowSurrogate(0xE000));
  std::string encoded;
  AppendRune(encoded, kReplacementCharacter);
  EXPECT_EQ(encoded, kReplacementUtf8);
}

TEST(TextTest, CutNeverSplitsACharacter) {
  const struct {
    const char* name;
    std::string text;
    std::size_t max_bytes;
    std::string cut;
  } cases[] = {
      {"short enough", "abc", 3, "abc"},
      {"plain bytes", "abcdef", 4, "abcd"},
      {"nothing left", "abc", 0, ""},
      {"two-byte character across the cut", "ab\xC3\xA9", 3, "ab"},
      {"three-byte character across the cut", "a\xE2\x82\xAC", 3, "a"},
      {"four-byte character across the cut",
       "a\xF0\x9F\x98\x80"
       "b",
       4, "a"},
      {"character ending at the cut",
       "a\xC3\xA9"
       "b",
       3, "a\xC3\xA9"},
      {"character at the start, across the cut", "\xE2\x82\xAC", 2, ""},
      // Bytes that make no valid character count one by one, and are never all dropped.
      {"stray continuation bytes", "a\x80\x80\x80\x80\x80", 4, "a\x80\x80\x80"},
      {"lead byte without its continuation", "ab\xC3x", 3, "ab\xC3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cut(c.text, c.max_bytes), c.cut);
  }
}

TEST(TextTest, ParseInt64ReadsWordsLikeParseIntBase10) {
  using Fault = ParsedInt::Fault;
  const struct {
    std::string_view word;
    Fault fault;
    std::int64_t value;
  } cases[] = {
      {"30", Fault::None, 30},
      {"+30", Fault::None, 30},
      {"030", Fault::None, 30},
      {"-5", Fault::None, -5},
      {"9223372036854775807", Fault::None, std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", Fault::None, std::numeric_limits<std::int64_t>::min()},
      {"", Fault::Syntax, 0},
      {"+", Fault::Syntax, 0},
      {"+-5", Fault::Syntax, 0},
      {" 30", Fault::Syntax, 0},
      {"30s", Fault::Syntax, 0},
      {"1e3", Fault::Syntax, 0},
      {"0x10", Fault::Syntax, 0},
      {"1_0", Fault::Syntax, 0},
      {"1.5", Fault::Syntax, 0},
      {"9223372036854775808", Fault::Range, 0},
      {"-9223372036854775809", Fault::Range, 0},
      {"99999999999999999999", Fault::Range, 0},
      // Scanned from the left: the overflow comes before the bad character.
      {"99999999999999999999x", Fault::Range, 0},
      {"x99999999999999999999", Fault::Syntax, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.word));
    const ParsedInt parsed = ParseInt64(c.word);
    EXPECT_EQ(parsed.fault, c.fault);
    EXPECT_EQ(parsed.value, c.value);
  }
}

}  // namespace
}  // namespace dynamicdns::text
