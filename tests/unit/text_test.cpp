#include "platform/text/text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dynamicdns::text
