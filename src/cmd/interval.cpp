/*
 * Turns the first word of the daemon's arguments into a wait in nanoseconds, or into an error line
 * in the style of Go's strconv package. ParseInterval has ParseInt64 read the word, refuses values
 * below one, and then scales seconds to nanoseconds with an overflow check. Each message about a
 * bad word passes it through QuoteGo, so control characters and broken UTF-8 come out as visible
 * escapes. Words after the first are not looked at.
 */
#include "cmd/interval.h"

#include <limits>

namespace dynamicdns::cmd {
namespace {

constexpr std::string_view kSyntaxError = "invalid syntax";
constexpr std::string_view kRangeError = "value out of range";
constexpr std::string_view kMissingInterval =
    "daemon needs the interval in seconds as its first word, for example: dynamicdns daemon 60\n";
constexpr std::string_view kNotPositive = "daemon interval must be at least 1 second, got ";
constexpr std::string_view kTooLong = "daemon interval must be at most 9223372036 seconds, got ";

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

constexpr char kHex[] = "0123456789abcdef";

// The Unicode code point at the front of s and its length in bytes; length 0 for a byte that
// does not start a valid UTF-8 sequence (overlong forms and surrogates included).
struct Rune {
  char32_t code = 0;
  std::size_t length = 0;
};

// The text must not be empty, since the lead byte is read unchecked. The bytes c3 a9 give 0x03
// shifted left by 6, joined with 0x29, which is U+00E9 with length 2.
Rune DecodeRune(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  // c0 and c1 are left out because they could only begin overlong forms, and leads above f4
  // because they would pass U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1f, minimum = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0f, minimum = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (s.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3f);
  }
  // The minimum catches the overlong forms that the lead byte lets through: e0 80 80 decodes to 0,
  // which is below 0x800.
  if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
  return {code, length};
}

// Go prints graphic characters as they are; this covers the non-graphic ones that can turn up
// in a command-line word (controls, spaces other than U+0020, format characters, private use).
bool IsPrint(char32_t r) {
  if (r < 0x20 || r == 0x7f) return false;
  if (r < 0x7f) return true;
  if (r <= 0xa0 || r == 0xad) return false;
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200f) || (r >= 0x2028 && r <= 0x202f) ||
      (r >= 0x205f && r <= 0x206f) || r == 0x3000 || r == 0xfeff || (r >= 0xfff9 && r <= 0xfffb) ||
      r == 0xfffe || r == 0xffff) {
    return false;
  }
  if ((r >= 0xe000 && r <= 0xf8ff) || r >= 0xf0000) return false;
  return true;
}

// Writes a fixed number of digits, highest first, padding with zeros: 0x7 with two digits gives
// "07".
void AppendHex(std::string& out, char32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
}

void AppendEscaped(std::string& out, char32_t r) {
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
  }
  if (r < 0x20 || r == 0x7f) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

std::string ConversionError(std::string_view word, std::string_view what) {
  return "strconv.ParseInt: parsing " + QuoteGo(word) + ": " + std::string(what) + "\n";
}

std::string Rejected(std::string_view message, std::string_view word) {
  return std::string(message) + QuoteGo(word) + "\n";
}

}  // namespace

std::string QuoteGo(std::string_view word) {
  std::string out = "\"";
  while (!word.empty()) {
    const Rune rune = DecodeRune(word);
    if (rune.length == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(word.front()), 2);
      // Only the one bad byte is dropped, so decoding picks up again at the next: ff 41 comes out
      // as \xffA.
      word.remove_prefix(1);
      continue;
    }
    if (rune.code == '"' || rune.code == '\\') {
      out += '\\';
      out += static_cast<char>(rune.code);
    } else if (IsPrint(rune.code)) {
      out += word.substr(0, rune.length);
    } else {
      AppendEscaped(out, rune.code);
    }
    word.remove_prefix(rune.length);
  }
  out += '"';
  return out;
}

// Reads an optional single sign and then decimal digits only, gathering the magnitude unsigned so
// that the size of INT64_MIN, one more than INT64_MAX, can be held. The first fault from the left
// decides the result: a word that overflows before its first bad character is a Range fault, not a
// Syntax one.
ParsedInt ParseInt64(std::string_view word) {
  using Fault = ParsedInt::Fault;
  std::string_view digits = word;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return {Fault::Syntax, 0};

  // This is 1844674407370955162, the smallest n for which n * 10 no longer fits in 64 bits. One
  // less still multiplies to 18446744073709551610, where adding a digit above 5 wraps; the
  // comparison after the addition catches that.
  constexpr std::uint64_t kCutoff = std::numeric_limits<std::uint64_t>::max() / 10 + 1;
  std::uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return {Fault::Syntax, 0};
    if (n >= kCutoff) return {Fault::Range, 0};
    const std::uint64_t next = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (next < n * 10) return {Fault::Range, 0};
    n = next;
  }
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  if (negative) {
    if (n > kLimit) return {Fault::Range, 0};
    // Negating in unsigned arithmetic avoids signed overflow: for n equal to 2^63, 0 - n is 2^63
    // again, which converts to INT64_MIN.
    return {Fault::None, static_cast<std::int64_t>(0 - n)};
  }
  if (n >= kLimit) return {Fault::Range, 0};
  return {Fault::None, static_cast<std::int64_t>(n)};
}

Interval ParseInterval(const std::vector<std::string>& args) {
  if (args.empty()) return {{}, std::string(kMissingInterval)};
  const std::string& word = args.front();
  const ParsedInt parsed = ParseInt64(word);
  switch (parsed.fault) {
    case ParsedInt::Fault::Syntax:
      return {{}, ConversionError(word, kSyntaxError)};
    case ParsedInt::Fault::Range:
      return {{}, ConversionError(word, kRangeError)};
    case ParsedInt::Fault::None:
      break;
  }
  // Zero and negative values stop here, so the multiplication below can only overflow upwards and
  // the "at most" message fits.
  if (parsed.value <= 0) return {{}, Rejected(kNotPositive, word)};
  std::int64_t nanos = 0;
  // 9223372036 seconds is the largest count that fits, as 9223372036000000000 nanoseconds;
  // 9223372037 overflows a signed 64-bit value.
  if (__builtin_mul_overflow(parsed.value, kNanosPerSecond, &nanos)) {
    return {{}, Rejected(kTooLong, word)};
  }
  return {std::chrono::nanoseconds(nanos), {}};
}

}  // namespace dynamicdns::cmd
