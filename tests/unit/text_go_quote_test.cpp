#include <gtest/gtest.h>

#include "platform/text/go_quote.h"

namespace dynamicdns::text {
namespace {

TEST(TextGoQuoteTest, StringsAreDoubleQuotedWithEscapes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"update", "\"update\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\r\a\b\f\v", "\"\\t\\n\\r\\a\\b\\f\\v\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // printable UTF-8 stays as it is
      {"\xff"
       "a\xc3",
       "\"\\xffa\\xc3\""},  // bytes that are not UTF-8
      {"\xc2\xa0\xe2\x80\xa8", "\"\\u00a0\\u2028\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},
      // Never the start of a journal priority, wherever a line quoting it is cut.
      {"<0>a<", "\"\\u003c0>a\\u003c\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(QuoteString(c.in), c.out);
  }
}

TEST(TextGoQuoteTest, ALongStringIsQuotedByItsStartAndItsLength) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"fits", "abcd", "\"abcd\""},
      {"one byte over", "abcde", "\"abcd\"... (5 bytes)"},
      {"cut before a character", "abc\xc3\xa9", "\"abc\"... (5 bytes)"},
      {"an escape stays whole", "\n\n\n\n\n", "\"\\n\\n\\n\\n\"... (5 bytes)"},
      {"so does the escape of <", "<<<<<", "\"\\u003c\\u003c\\u003c\\u003c\"... (5 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteShortened(c.in, 4), c.out);
  }
}

TEST(TextGoQuoteTest, ByteIsQuotedAsTheCodePointOfItsValue) {
  EXPECT_EQ(QuoteByte('t'), "'t'");
  EXPECT_EQ(QuoteByte('\''), "'\\''");
  EXPECT_EQ(QuoteByte('"'), "'\"'");
  EXPECT_EQ(QuoteByte('\\'), "'\\\\'");
  EXPECT_EQ(QuoteByte('\x01'), "'\\x01'");
  EXPECT_EQ(QuoteByte('\n'), "'\\n'");
  EXPECT_EQ(QuoteByte(0xc3), "'\xc3\x83'");  // U+00C3, written in UTF-8
  EXPECT_EQ(QuoteByte(0x85), "'\\u0085'");
  EXPECT_EQ(QuoteByte('<'), "'\\u003c'");
}

TEST(TextGoQuoteTest, ListUsesBackquotesWhereTheyCanHoldTheWord) {
  EXPECT_EQ(QuoteList({"foo", "bar"}), "[`foo` `bar`]");
  EXPECT_EQ(QuoteList({"a\tb", "c`d", "e\n", ""}), "[`a\tb` \"c`d\" \"e\\n\" ``]");
  EXPECT_EQ(QuoteList({"\xff"}), "[\"\\xff\"]");
  EXPECT_EQ(QuoteList({"<0>", "a"}), "[\"\\u003c0>\" `a`]");
}

}  // namespace
}  // namespace dynamicdns::text
