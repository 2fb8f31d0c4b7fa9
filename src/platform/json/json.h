// JSON values and reading them with the program's exact rules.
//
// Reading: the whole input must be well-formed JSON or nothing is decoded (an empty input and
// one that begins with a byte-order mark are malformed). Bytes that are not valid UTF-8 inside
// a string read as U+FFFD, one per byte. Object members are kept in input order, duplicates
// included, so that decoders can let a later duplicate win.
//
// Writing is in quote.h (string literals) and write.h (records).
#pragma once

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

// Parses a whole document; nullopt when it is not well-formed.
std::optional<Value> Parse(std::string_view input);

}  // namespace dynamicdns::json
