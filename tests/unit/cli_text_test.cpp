/*
 * Checks the text helpers behind the command line's messages: quoting of strings, single bytes and
 * word lists, then edit distance and command suggestions. The functions are called directly with
 * literal inputs, without running a command. Many inputs are raw bytes, because the result depends
 * on whether they form valid, printable UTF-8.
 */
#include <gtest/gtest.h>

#include "platform/cli/quote.h"
#include "platform/cli/suggest.h"

namespace dynamicdns::cli {
namespace {

TEST(CliQuoteTest, StringsAreDoubleQuotedWithEscapes) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteString(c.in), c.out) << c.in;
}

TEST(CliQuoteTest, ByteIsQuotedAsTheCodePointOfItsValue) {
  EXPECT_EQ(QuoteByte('t'), "'t'");
  EXPECT_EQ(QuoteByte('\''), "'\\''");
  EXPECT_EQ(QuoteByte('"'), "'\"'");
  EXPECT_EQ(QuoteByte('\\'), "'\\\\'");
  EXPECT_EQ(QuoteByte('\x01'), "'\\x01'");
  EXPECT_EQ(QuoteByte('\n'), "'\\n'");
  // The byte is read as a code point, so 0xc3 comes out as two UTF-8 bytes. QuoteString instead
  // treats a lone 0xc3 as invalid and writes \xc3.
  EXPECT_EQ(QuoteByte(0xc3), "'\xc3\x83'");  // U+00C3, written in UTF-8
  EXPECT_EQ(QuoteByte(0x85), "'\\u0085'");
}

// A tab may stand inside backquotes, but a newline, a backquote or invalid UTF-8 sends the word to
// the double-quoted form. An empty word stays visible as an empty pair of backquotes.
TEST(CliQuoteTest, ListUsesBackquotesWhereTheyCanHoldTheWord) {
  EXPECT_EQ(QuoteList({"foo", "bar"}), "[`foo` `bar`]");
  EXPECT_EQ(QuoteList({"a\tb", "c`d", "e\n", ""}), "[`a\tb` \"c`d\" \"e\\n\" ``]");
  EXPECT_EQ(QuoteList({"\xff"}), "[\"\\xff\"]");
}

TEST(CliSuggestTest, LevenshteinDistance) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},         {"", "abc", 3},     {"update", "update", 0},   {"updat", "update", 1},
      {"ipv6", "ipv4", 1}, {"hlp", "help", 1}, {"vresion", "version", 2}, {"kitten", "sitting", 3},
      {"daemon", "", 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Levenshtein(c.a, c.b), c.distance) << c.a << " " << c.b;
    // Swapping the words must not change the distance.
    EXPECT_EQ(Levenshtein(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}

TEST(CliSuggestTest, CloseOrPrefixNamesInLookUpOrderNeverHelpOrHidden) {
  Command root;
  for (const char* name : {"version", "update", "daemon", "ipv4", "help", "completion", "vers"}) {
    Command child;
    child.name = name;
    root.children.push_back(child);
  }
  // The last child, "vers", begins with "v" and "ver" and would be suggested for both if it were
  // not hidden.
  root.children.back().hidden = true;
  const struct {
    const char* word;
    std::vector<std::string> names;
  } cases[] = {
      {"updat", {"update"}}, {"UPDATE", {"update"}},
      {"Ipv6", {"ipv4"}},    {"v", {"version"}},
      {"hlp", {}},           {"help2", {}},
      {"ver", {"version"}},  {"x", {}},
      {"daemonize", {}},     {"ipv", {"ipv4"}},
      {"pdate", {"update"}}, {"", {"version", "update", "daemon", "ipv4", "completion"}},
  };
  // An empty word is a prefix of every name, so it lists the visible commands in the order they
  // were added, leaving out help.
  for (const auto& c : cases) EXPECT_EQ(Suggestions(root, c.word), c.names) << c.word;
  EXPECT_EQ(SuggestionBlock(root, "vrsion"), "\n\nDid you mean this?\n\tversion\n");
  EXPECT_EQ(SuggestionBlock(root, "zzz"), "");
}

}  // namespace
}  // namespace dynamicdns::cli
