// JSON values and reading them with the program's exact rules.
//
// Reading: the whole input must be well-formed JSON or nothing is decoded (an empty input and
// one that begins with a byte-order mark are malformed). Bytes that are not valid UTF-8 inside
// a string read as U+FFFD, one per byte. Object members are kept in input order, duplicates
// included, so that decoders can let a later duplicate win.
//
// Writing is in quote.h (string literals) and write.h (records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dynamicdns::json {

struct Value {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;     // Kind::Integer (a number without fraction or exponent)
  std::uint64_t unsigned_ = 0;  // Kind::Unsigned (too large for int64)
  double number = 0;            // Kind::Float
  std::string text;             // Kind::String, valid UTF-8
  std::vector<Value> items;     // Kind::Array
  // The braces let clang build this recursive member before Value is complete.
  std::vector<std::pair<std::string, Value>> members{};  // Kind::Object, input order
};

// The most containers open at once: deeper documents are refused as malformed. The tree is
// freed recursively, and no input the program reads comes anywhere near this.
inline constexpr std::size_t kMaxDepth = 1000;

// Parses a whole document; nullopt when it is not well-formed.
std::optional<Value> Parse(std::string_view input);

struct Field;  // decode.h

// Parses input and applies the members of its root object to the fields in one pass, building
// no tree, so members that no field takes cost no memory. A setter sees a scalar as it is and a
// container as an empty one of its kind, which is all that a text, boolean, number or list field
// needs: a list field (one with an element setter) is given an empty array, then each element.
// False when input is not well-formed; the fields may then hold part of it, so decode into a
// record of its own and drop it. A root that is not an object sets nothing. Shares Parse's
// reading pass, which is why it lives here rather than beside DecodeObject.
bool DecodeDocument(std::string_view input, const std::vector<Field>& fields);

}  // namespace dynamicdns::json
