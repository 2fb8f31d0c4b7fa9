/*
 * Turns a configuration value into text and makes the empty map. TextOf goes by the kind alone and
 * reads just the member that belongs to it. Floats pass through FloatText, which answers NaN and
 * the infinities itself, so PlainDecimal receives only finite numbers from it.
 */
#include "config/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace dynamicdns::config {

std::string PlainDecimal(double number) {
  // The scientific form gives the shortest digits that read back the same; they are then laid
  // out without exponent, padding with zeros (std::chars_format::fixed would print every exact
  // digit of a large number instead).
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  // to_chars writes no terminating null, so the length comes from result.ptr.
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  // The copy supplies the null that atoi needs; atoi takes the sign too, so "+03" reads as 3.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

  std::string out;
  if (!mantissa.empty() && mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The value is 0.digits * 10^(exponent + 1).
  const int point = exponent + 1;
  // 0.00123 is 1.23e-03: point is -2, so two zeros go between "0." and 123.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 25000 is 2.5e+04: digits 25 and point 5, so three zeros follow.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // 1234.5 has digits 12345 and point 4, giving 1234 before the dot and 5 after.
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

namespace {

std::string FloatText(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "+Inf" : "-Inf";
  return PlainDecimal(number);
}

}  // namespace

Value EmptyMap() {
  Value map;
  map.kind = Value::Kind::Map;
  return map;
}

std::string TextOf(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case Value::Kind::Integer:
      return std::to_string(value.integer);
    case Value::Kind::Unsigned:
      return std::to_string(value.unsigned_);
    case Value::Kind::Float:
      return FloatText(value.number);
    case Value::Kind::Text:
      return value.text;
    case Value::Kind::Null:
    case Value::Kind::List:
    case Value::Kind::Map:
      break;
  }
  return {};
}

}  // namespace dynamicdns::config
