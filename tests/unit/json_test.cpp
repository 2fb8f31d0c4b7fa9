/*
 * Checks Parse, which turns a text into a tree of Value nodes or gives an empty optional when the
 * text is not one well-formed document. The tests share no state and cover refusals, repair of bad
 * bytes in strings, number kinds, member order and the nesting limit.
 */
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <string>

namespace dynamicdns::json {
namespace {

TEST(JsonTest, RefusesWhatIsNotOneWellFormedDocument) {
  // An explicit length keeps a NUL and what follows it: the last case holds all five bytes, where
  // a plain literal would end after "[1]" and be well-formed.
  const std::string cases[] = {
      "",
      "   \n",
      "\xEF\xBB\xBF{}",  // a byte-order mark
      "{} x",
      "{\"a\":1,}",
      "{\"a\":1} {\"a\":2}",
      "\xFF{}",            // a bad byte outside a string stays malformed
      "{\"a\":\"\x01\"}",  // a raw control character in a string
      "{\"a\":\"\\x\"}",   // an unknown escape
      "/* c */ {}",
      "{'a':1}",
      "01e999",
      "[1e999,]",
      std::string("{\"a\":\"\0\"}", 8),
      std::string("{\"a\":1}\0", 8),  // a NUL byte ends nothing: what follows it counts too
      std::string("{\"a\":1}\0garbage", 15),
      std::string("[1]\0]", 5),
  };
  for (const std::string& input : cases) {
    EXPECT_FALSE(Parse(input).has_value()) << testing::PrintToString(input);
  }
}

TEST(JsonTest, ReadsBadBytesInStringsAsOneReplacementCharacterEach) {
  // Replacement goes byte by byte, not by broken sequence: C0 AF gives two and F4 90 80 80 gives
  // four. A lone surrogate escape gives one for all its six characters, and a valid pair after it
  // is still read as a pair.
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    std::string input;
    std::string text;
  } cases[] = {
      {"\"a\xFF"
       "b\"",
       "a" + r + "b"},
      {"\"\xE2\x82\"", r + r},                  // cut short
      {"\"\xC0\xAF\"", r + r},                  // overlong
      {"\"\xED\xA0\x80\"", r + r + r},          // an encoded surrogate
      {"\"\xF4\x90\x80\x80\"", r + r + r + r},  // beyond U+10FFFF
      {"\"\\ud800x\"", r + "x"},                // a lone high surrogate escape
      {"\"\\udc00\"", r},                       // a lone low surrogate escape
      {"\"\\ud800\\ud83d\\ude00\"", r + "\xF0\x9F\x98\x80"},
      {"\"\\u00e9\xC3\xA9\"", "\xC3\xA9\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const auto value = Parse(c.input);
    ASSERT_TRUE(value.has_value()) << testing::PrintToString(c.input);
    EXPECT_EQ(value->kind, Value::Kind::String);
    EXPECT_EQ(value->text, c.text) << testing::PrintToString(c.input);
  }
  const auto object = Parse("{\"k\xFF\":1}");
  ASSERT_TRUE(object.has_value());
  // Keys are repaired in the same way as string values.
  EXPECT_EQ(object->members.at(0).first, "k" + r);
}

// Without a fraction or exponent a number is Integer while it fits 64 signed bits, then Unsigned,
// then Float: 18446744073709551616 is one past the unsigned range. 1.0 and 1e3 are Float although
// their values are whole.
TEST(JsonTest, KeepsNumberKindsApart) {
  const struct {
    const char* input;
    Value::Kind kind;
  } cases[] = {
      {"5", Value::Kind::Integer},
      {"-0", Value::Kind::Integer},
      {"-9223372036854775808", Value::Kind::Integer},
      {"9223372036854775808", Value::Kind::Unsigned},
      {"18446744073709551616", Value::Kind::Float},
      {"1.0", Value::Kind::Float},
      {"1e3", Value::Kind::Float},
      {"1e400", Value::Kind::Float},  // beyond a double, yet well-formed
      {"-1e400", Value::Kind::Float},
  };
  for (const auto& c : cases) {
    const auto value = Parse(c.input);
    ASSERT_TRUE(value.has_value()) << c.input;
    EXPECT_EQ(value->kind, c.kind) << c.input;
  }
  EXPECT_EQ(Parse("-9223372036854775808")->integer, INT64_MIN);
  EXPECT_EQ(Parse("9223372036854775808")->unsigned_, 9223372036854775808ULL);
}

// Both values of a repeated key stay in the tree, so choosing between them is left to whoever
// reads it.
TEST(JsonTest, KeepsMembersInInputOrderWithDuplicates) {
  const auto value = Parse(R"({"b":1,"a":[true,null],"b":"x"})");
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].first, "b");
  EXPECT_EQ(value->members[1].first, "a");
  EXPECT_EQ(value->members[2].first, "b");
  EXPECT_EQ(value->members[2].second.text, "x");
  const Value& list = value->members[1].second;
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_TRUE(list.items[0].boolean);
  EXPECT_EQ(list.items[1].kind, Value::Kind::Null);
}

TEST(JsonTest, RefusesNestingDeeperThanTheLimit) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Parse(nested(1000)).has_value());
  EXPECT_FALSE(Parse(nested(1001)).has_value());
  // The limit has to act on the way down, before a million levels are opened, and not once the
  // closing brackets are due.
  EXPECT_FALSE(Parse(std::string(1000000, '[')).has_value());
}

}  // namespace
}  // namespace dynamicdns::json
