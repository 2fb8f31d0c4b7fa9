/*
 * Gives a plain YAML scalar its type. ResolvePlain tries the fixed words for null, booleans and
 * special floats first, then numbers, integer before float, and keeps what is left as text. The
 * number parsers return nothing unless the whole input fits, which lets the next reading have its
 * turn.
 */
#include "config/scalar.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <regex>
#include <string>

namespace dynamicdns::config {
namespace {

// Spellings are matched exactly: "TRUE" is a boolean, while "tRUE" and "y" stay text.
constexpr std::array<std::string_view, 9> kTrue = {"yes", "Yes",  "YES",  "on",  "On",
                                                   "ON",  "true", "True", "TRUE"};
constexpr std::array<std::string_view, 9> kFalse = {"no",  "No",    "NO",    "off",  "Off",
                                                    "OFF", "false", "False", "FALSE"};
constexpr std::array<std::string_view, 5> kNull = {"", "~", "null", "Null", "NULL"};

template <std::size_t N>
bool OneOf(std::string_view s, const std::array<std::string_view, N>& words) {
  for (const auto word : words) {
    if (s == word) return true;
  }
  return false;
}

Value Boolean(bool b) {
  Value v;
  v.kind = Value::Kind::Boolean;
  v.boolean = b;
  return v;
}

Value Float(double d) {
  Value v;
  v.kind = Value::Kind::Float;
  v.number = d;
  return v;
}

Value Text(std::string_view s) {
  Value v;
  v.kind = Value::Kind::Text;
  v.text = std::string(s);
  return v;
}

std::optional<double> SpecialFloat(std::string_view s) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (s == ".inf" || s == ".Inf" || s == ".INF" || s == "+.inf" || s == "+.Inf" || s == "+.INF") {
    return kInf;
  }
  if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return -kInf;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

// An integer with an optional sign and the base given by its prefix: 0x hexadecimal, 0o or a
// leading 0 octal, 0b binary, else decimal. Underscores are already removed.
std::optional<Value> ParseInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A prefix counts only when digits can follow it. "0x1F" becomes "1F" in base 16, or 31; a bare
  // "0x" drops to the octal case, where "x" is no digit.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O')) {
    base = 8;
    s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    // "017" is 15, and a lone "0" stays decimal. "08" fails here as octal, and ResolvePlain then
    // reads it as the float 8.
    base = 8;
    s.remove_prefix(1);
  }
  // The one sign allowed is already gone, so "+-5" and "0x-1" are refused.
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // Trailing characters or a value above 64 bits give no integer; 18446744073709551616 (2^64) thus
  // ends up a float.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;

  constexpr std::uint64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();
  Value v;
  if (negative) {
    if (magnitude > kMaxSigned + 1) return std::nullopt;
    v.kind = Value::Kind::Integer;
    // The lowest int64 has a magnitude of 2^63, which does not fit the signed type, so it cannot
    // be made by negation.
    v.integer = magnitude == kMaxSigned + 1 ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
    return v;
  }
  // From 2^63 up, a positive value fits only the unsigned kind.
  if (magnitude > kMaxSigned) {
    v.kind = Value::Kind::Unsigned;
    v.unsigned_ = magnitude;
    return v;
  }
  v.kind = Value::Kind::Integer;
  v.integer = static_cast<std::int64_t>(magnitude);
  return v;
}

// A decimal number with a fraction and/or an exponent (1e3, 1.5, .5, -2.): a float, when in range.
std::optional<double> ParseDecimalFloat(std::string_view s) {
  static const std::regex kFloat(R"(^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$)");
  // The pattern keeps out words that from_chars would accept, such as "-inf" or "-nan".
  if (!std::regex_match(s.begin(), s.end(), kFloat)) return std::nullopt;
  // from_chars takes a leading minus but no plus.
  if (s.front() == '+') s.remove_prefix(1);
  double d = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), d);
  // A number out of a double's range, such as 1e999, is refused and so stays text.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return d;
}

std::string WithoutUnderscores(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

}  // namespace

Value ResolvePlain(std::string_view scalar) {
  if (OneOf(scalar, kNull)) return Value{};
  if (OneOf(scalar, kTrue)) return Boolean(true);
  if (OneOf(scalar, kFalse)) return Boolean(false);
  if (const auto special = SpecialFloat(scalar)) return Float(*special);

  const char first = scalar.front();
  if (first == '.') {
    // A leading dot can only start a float, and takes no underscores.
    if (const auto d = ParseDecimalFloat(scalar)) return Float(*d);
    return Text(scalar);
  }
  const bool numeric = first == '+' || first == '-' || (first >= '0' && first <= '9');
  // This spares ordinary words the number parsers.
  if (!numeric) return Text(scalar);

  const std::string plain = WithoutUnderscores(scalar);
  // The integer goes first because the float pattern also matches whole numbers: "1_000" must
  // become the integer 1000, not a float.
  if (auto integer = ParseInteger(plain)) return *integer;
  if (const auto d = ParseDecimalFloat(plain)) return Float(*d);
  // The original scalar is kept, underscores included: "1_000m" stays "1_000m".
  return Text(scalar);
}

}  // namespace dynamicdns::config
