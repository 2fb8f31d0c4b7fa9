#include "platform/text/go_quote.h"

#include <array>
#include <cstdint>

#include "platform/text/text.h"
#include "platform/text/utf8.h"

namespace dynamicdns::text {
namespace {

// One UTF-8 sequence from the front of s; an invalid byte is taken alone (width 1, not valid).
struct Decoded {
  char32_t rune = 0;
  std::size_t width = 1;
  bool valid = false;
};

Decoded DecodeFront(std::string_view s) {
  const Rune rune = DecodeRune(s, 0);
  if (rune.width == 0) return {};
  return {rune.code, rune.width, true};
}

struct Range {
  char32_t first;
  char32_t last;
};

// Code points that are not printable: control and format characters, spaces other than the
// ASCII space, line and paragraph separators, private use and non-characters. Unassigned code
// points count as printable.
constexpr std::array<Range, 24> kNotPrintable{{
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},    {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},    {0xD800, 0xF8FF},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},    {0x110BD, 0x110BD},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF}, {0x110CD, 0x110CD},
}};

bool IsPrintable(char32_t r) {
  for (const Range& range : kNotPrintable) {
    if (r >= range.first && r <= range.last) return false;
  }
  return true;
}

// Appends r as it appears inside quotes delimited by `quote`.
void AppendQuotedRune(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == U'\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (r == U'<') {
    out += kLessThanEscape;
    return;
  }
  if (IsPrintable(r)) return AppendRune(out, r);
  switch (r) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    return AppendHex(out, r, 2);
  }
  if (r < 0x10000) {
    out += "\\u";
    return AppendHex(out, r, 4);
  }
  out += "\\U";
  AppendHex(out, r, 8);
}

// True when s can stand between back-quotes as it is.
bool FitsBackquotes(std::string_view s) {
  while (!s.empty()) {
    const Decoded d = DecodeFront(s);
    if (!d.valid || d.rune == U'`' || d.rune == U'<' || d.rune == 0xFEFF) return false;
    if (d.rune < 0x20 && d.rune != U'\t') return false;
    if (d.rune == 0x7F) return false;
    s.remove_prefix(d.width);
  }
  return true;
}

}  // namespace

std::string QuoteString(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const Decoded d = DecodeFront(s);
    if (d.valid) {
      AppendQuotedRune(out, d.rune, '"');
    } else {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s.front()), 2);
    }
    s.remove_prefix(d.width);
  }
  return out + "\"";
}

std::string QuoteShortened(std::string_view s, std::size_t max_bytes) {
  const std::string_view shown = Cut(s, max_bytes);
  std::string out = QuoteString(shown);
  if (shown.size() < s.size()) out += "... (" + std::to_string(s.size()) + " bytes)";
  return out;
}

std::string QuoteByte(unsigned char c) {
  std::string out = "'";
  AppendQuotedRune(out, c, '\'');
  return out + "'";
}

std::string QuoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += FitsBackquotes(words[i]) ? "`" + words[i] + "`" : QuoteString(words[i]);
  }
  return out + "]";
}

}  // namespace dynamicdns::text
