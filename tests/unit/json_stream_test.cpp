/*
 * Holds StreamReader to the results of Parse, however the input is cut into pieces. Both sides are
 * brought to one text form: Form writes it from a finished Value tree, FormOfEvents from the
 * events as they arrive, and a refusal is nullopt on either side. The two writers must therefore
 * change together. The expected results come from Parse itself, so a change in what it accepts
 * moves them too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "platform/json/stream.h"

namespace dynamicdns::json {
namespace {

// A value written so that two values read alike exactly when their forms are equal: strings and
// keys with their length, each number with its kind (a float without its value, which the stream
// reader does not work out).
void Form(const Value& value, std::string& out) {
  switch (value.kind) {
    case Value::Kind::Null:
      out += "n;";
      return;
    case Value::Kind::Boolean:
      out += value.boolean ? "t;" : "f;";
      return;
    case Value::Kind::Integer:
      out += "i" + std::to_string(value.integer) + ";";
      return;
    case Value::Kind::Unsigned:
      out += "u" + std::to_string(value.unsigned_) + ";";
      return;
    case Value::Kind::Float:
      out += "d;";
      return;
    case Value::Kind::String:
      // The length keeps neighbours apart: ["a","b"] becomes [s1:as1:b], while the single string
      // in ["as1:b"] becomes [s5:as1:b].
      out += "s" + std::to_string(value.text.size()) + ":" + value.text;
      return;
    case Value::Kind::Array:
      out += "[";
      for (const Value& item : value.items) Form(item, out);
      out += "]";
      return;
    case Value::Kind::Object:
      out += "{";
      // Members are written in stored order with duplicates kept, so {"a":1,"a":2} becomes
      // {k1:ai1;k1:ai2;}. A reader that dropped or reordered one would be noticed.
      for (const auto& [key, member] : value.members) {
        out += "k" + std::to_string(key.size()) + ":" + key;
        Form(member, out);
      }
      out += "}";
      return;
  }
}

std::optional<std::string> FormOfParse(const std::string& input) {
  const std::optional<Value> value = Parse(input);
  if (!value) return std::nullopt;
  std::string out;
  Form(*value, out);
  return out;
}

// The same form from the stream reader's events.
struct FormOfEvents {
  std::string out;
  // Gathers the pieces of the current key or string until EndText, because the form puts the
  // length before the text.
  std::string text;
  // Remembered from the begin event, since keys and strings share EndText. One flag is enough, as
  // a string cannot begin inside another.
  bool key = false;
  // The largest single Text event, not the longest whole string; the test of long strings puts a
  // bound on it.
  std::size_t longest_piece = 0;

  void operator()(const Event& event) {
    switch (event.kind) {
      case Event::Kind::BeginObject:
        out += "{";
        return;
      case Event::Kind::EndObject:
        out += "}";
        return;
      case Event::Kind::BeginArray:
        out += "[";
        return;
      case Event::Kind::EndArray:
        out += "]";
        return;
      case Event::Kind::BeginKey:
      case Event::Kind::BeginString:
        key = event.kind == Event::Kind::BeginKey;
        text.clear();
        return;
      case Event::Kind::Text:
        text += event.text;
        longest_piece = std::max(longest_piece, event.text.size());
        return;
      case Event::Kind::EndText:
        out += (key ? "k" : "s") + std::to_string(text.size()) + ":" + text;
        return;
      case Event::Kind::Null:
        out += "n;";
        return;
      case Event::Kind::Boolean:
        out += event.boolean ? "t;" : "f;";
        return;
      case Event::Kind::Number:
        // The event names its number kind with Value::Kind, and integer or unsigned_ is read only
        // for its own kind. Anything else is written as a float without its value, as in Form.
        if (event.number == Value::Kind::Integer) {
          out += "i" + std::to_string(event.integer) + ";";
        } else if (event.number == Value::Kind::Unsigned) {
          out += "u" + std::to_string(event.unsigned_) + ";";
        } else {
          out += "d;";
        }
        return;
    }
  }
};

// Reads input in the pieces given; the form of what was read, or nothing when it was refused.
std::optional<std::string> FormOfStream(const std::vector<std::string>& pieces,
                                        std::size_t* longest_piece = nullptr) {
  FormOfEvents form;
  // Captured by reference so that the events collect in this form and not in a copy. It is
  // declared before the reader and so outlives it.
  StreamReader reader([&form](const Event& event) { form(event); });
  for (const std::string& piece : pieces) reader.Feed(piece);
  // Stored before Finish is asked, so the caller gets it for refused input too.
  if (longest_piece != nullptr) *longest_piece = form.longest_piece;
  // The verdict comes only here: a fault in an earlier piece must still count, and so must input
  // that merely stops too soon, such as "[".
  if (!reader.Finish()) return std::nullopt;
  return form.out;
}

// The splittings of input to try: whole, byte by byte, and in two pieces at every place.
std::vector<std::vector<std::string>> Splittings(const std::string& input) {
  // The second entry starts without pieces and is filled by the loop below. "[1]" gives four
  // splittings: whole, three single bytes, "[" with "1]", and "[1" with "]". For empty input the
  // second entry stays bare, so Finish has to refuse without any Feed.
  std::vector<std::vector<std::string>> splittings = {{input}, {}};
  for (const char c : input) splittings[1].emplace_back(1, c);
  // Starting at 1 and stopping before the size keeps both halves non-empty. Over all the cuts,
  // every escape, UTF-8 sequence, number and literal gets split at each of its inner places.
  for (std::size_t at = 1; at < input.size(); ++at) {
    splittings.push_back({input.substr(0, at), input.substr(at)});
  }
  return splittings;
}

TEST(JsonStream, ReadsWhatParseReadsAndRefusesWhatItRefusesInAnyPieces) {
  // Some literals are broken in two after a hex escape, as in "\xFF" before "b", because the
  // escape would otherwise take the b as a further digit.
  const std::string cases[] = {
      // Well-formed, with every kind of value, escape and repair.
      "[]",
      "{}",
      " \t\r\n[ 1 , 2 ]\n ",
      R"({"a":{"b":[true,false,null,{}]},"a":"dup","":[[],{}]})",
      "\"x\"",
      "7",
      " -0 ",
      "true",
      "null",
      R"(["\"\\\/\b\f\n\r\t"])",
      R"(["\u0041\u00e9\u20AC\ud83d\ude00\u0000"])",
      R"(["\ud800", "\ud800x", "\udc00", "\ud800\ud800\udc00", "\ud800\n", "\ud800\u0041"])",
      R"(["\ud800\\", "\ud800\"", "\uDBFF\uDFFF"])",
      "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"]",
      "[\"a\xFF"
      "b\", \"\x80\xBF\xC0\xC1\xF5\xFF\"]",
      "[\"\xE2\x82\", \"\xC0\xAF\", \"\xED\xA0\x80\", \"\xF4\x90\x80\x80\", \"\xE0\x80\x80\"]",
      "[\"\xF0\x9F\x98\", \"\xC3\", \"\xE2\x82x\", \"\xE0\xC3\xA9\"]",
      "{\"k\xFF\":1, \"\\u006b\":2}",
      "[0, -1, 1.5, -0.25e+3, 1E5, 2e-5, 10, 123456789]",
      "[9223372036854775807, 9223372036854775808, 18446744073709551615, 18446744073709551616]",
      "[-9223372036854775808, -9223372036854775809, 100000000000000000000000000000]",
      "[1e400, -1e400, 1e-400, 0.0000000000000000000000000000000000001]",
      "[00000000000000000000001e1]",
      // Not well-formed.
      "",
      "   \n",
      "\xEF\xBB\xBF[]",
      "[1,]",
      "[,1]",
      "[01]",
      "[1.]",
      "[.5]",
      "[+1]",
      "[1e]",
      "[1e+]",
      "[-]",
      "[--1]",
      "[1-2]",
      "[0x1]",
      "{\"a\"}",
      "{\"a\":}",
      "{a:1}",
      "{\"a\":1,}",
      "{,}",
      "{\"a\" 1}",
      "[1 2]",
      "[1}",
      "{\"a\":1]",
      "]",
      "[",
      "[[]",
      "tru",
      "truex",
      "nul",
      "[True]",
      "\"abc",
      "[\"a\\x\"]",
      "[\"\\u12G4\"]",
      "[\"\\u12\"]",
      "[\"\\ud800\\u12G4\"]",
      "[\"\\",
      "[\"a\x01"
      "b\"]",
      "[\"a\x1F\"]",
      "[\x80]",
      "[\"\\\xC3\xA9\"]",
      std::string("[\"a\0b\"]", 7),
      std::string("[]\0", 3),
      "[] []",
      "[]x",
      "[]//",
      "/**/[]",
      "{'a':1}",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(testing::PrintToString(input));
    const std::optional<std::string> want = FormOfParse(input);
    for (const auto& pieces : Splittings(input)) {
      const std::optional<std::string> got = FormOfStream(pieces);
      // Leaves the test at the first mismatch, since one fault would tend to repeat for many cuts
      // of the same input.
      ASSERT_EQ(got, want) << "in " << pieces.size() << " pieces";
    }
  }
}

TEST(JsonStream, RefusesNestingDeeperThanParseReads) {
  // Parse reads 1000 levels and refuses 1001, so these depths lie on both sides of its limit.
  for (const int depth : {999, 1000, 1001}) {
    SCOPED_TRACE(depth);
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(FormOfStream({arrays}), FormOfParse(arrays));
    std::string objects;
    // Nests through member values, so objects are held to the limit as well as arrays: depth 2
    // gives {"a":{"a":1}}.
    for (int i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    EXPECT_EQ(FormOfStream({objects}), FormOfParse(objects));
  }
}

TEST(JsonStream, HandsOutLongStringsInPiecesWithoutGatheringThem) {
  // A megabyte of each kind of string byte, fed in pieces of 4 KiB: no piece of text handed out
  // is longer than three times a piece fed (a stray byte reads as three).
  const std::string kinds[] = {"a", "\xC3\xA9", "\x80", "\\n", "\\u00e9"};
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(testing::PrintToString(kind));
    std::string input = "[\"";
    while (input.size() < (1u << 20)) input += kind;
    input += "\"]";
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < input.size(); at += 4096)
      pieces.push_back(input.substr(at, 4096));
    std::size_t longest = 0;
    EXPECT_EQ(FormOfStream(pieces, &longest), FormOfParse(input));
    // 4096 stray bytes become 12288 bytes of U+FFFD, which just meets the bound. Gathering the
    // string first would hand out a megabyte or more at once.
    EXPECT_LE(longest, 3 * 4096u);
  }
}

}  // namespace
}  // namespace dynamicdns::json
