// A configuration value as read from YAML, and its text form.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dynamicdns::config {

// Not json::Value, though the shape is alike, because the rules differ: a configuration map holds
// each key once, lower-cased, with a later duplicate already applied (YAML merge keys too),
// while a JSON object keeps every member as written and in order so that each record decoder
// folds case and lets a later duplicate win field by field; a configuration list keeps no items
// (no lookup reaches into one), and a configuration text is any bytes, a JSON string valid UTF-8.
struct Value {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, Text, List, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_ = 0;  // Kind::Unsigned: an integer above the int64 range
  double number = 0;
  std::string text;
  // Kind::Map: keys in lower case, each once. A list keeps no items: no lookup looks into one.
  // The braces let clang build this recursive member before Value is complete.
  std::vector<std::pair<std::string, Value>> members{};
};

// A map without members (the tree of an empty document).
Value EmptyMap();

// Integers in decimal, floats in the shortest plain decimal form that reads back the same
// ("+Inf", "-Inf", "NaN" for the special values), booleans as true/false, text unchanged;
// the empty text for a null, a list or a map.
std::string TextOf(const Value& value);

// The shortest plain decimal form of a finite double, without exponent (1e3 gives "1000").
std::string PlainDecimal(double number);

}  // namespace dynamicdns::config
