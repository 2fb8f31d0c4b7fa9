// Small text helpers with one home each: ASCII letter case, hexadecimal digits, replacing, the
// escape of "<", trimming, plain decimal numbers.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace dynamicdns::text {

// Whether c is one of the ASCII digits 0 to 9.
bool IsDigit(char c);

// c in lower case when it is an ASCII capital letter; any other byte unchanged.
char LowerAscii(char c);

// s with its ASCII capital letters in lower case; every other byte (UTF-8 included) unchanged.
std::string LowerAscii(std::string_view s);

// Whether s starts with prefix, ASCII letters compared without regard to case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

// Appends the low `digits` nibbles of value as lower-case hexadecimal digits, high nibble first.
void AppendHex(std::string& out, std::uint32_t value, int digits);

// The value of one hexadecimal digit of either case, or -1 for any other byte.
int HexValue(char c);

// Replaces every occurrence of from (not empty) in text by to, left to right; what was put in
// is not searched again.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// How a "<" in outside text is written wherever a line quotes that text (the JSON escape): no
// piece of such a line, wherever a reader cuts it, can then begin with a syslog priority ("<3>").
inline constexpr std::string_view kLessThanEscape = "\\u003c";

// text with every "<" written as kLessThanEscape; every other byte as it is.
std::string EscapeLessThan(std::string_view text);

// The bytes Trim and TrimEnd take off unless told others: space, tab, carriage return, line feed.
inline constexpr std::string_view kBlanks = " \t\r\n";

// text without the bytes of `blanks` at its start and at its end.
std::string_view Trim(std::string_view text, std::string_view blanks = kBlanks);

// text without the bytes of `blanks` at its end.
std::string_view TrimEnd(std::string_view text, std::string_view blanks = kBlanks);

// Reads the whole of text as a plain decimal number into value: digits only (a sign only where
// Number is signed), no blanks, nothing after them, in range. False, value unspecified, otherwise.
template <typename Number>
bool ParseDecimal(std::string_view text, Number& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

struct ParsedInt {
  enum class Fault { None, Syntax, Range };
  Fault fault = Fault::None;
  std::int64_t value = 0;
};

// A signed 64-bit decimal number read as Go's strconv.ParseInt(word, 10, 64) reads it: an
// optional single + or -, then one or more ASCII digits, scanned from the left; the first fault
// met decides between a syntax error and a range error.
ParsedInt ParseInt64(std::string_view word);

}  // namespace dynamicdns::text
