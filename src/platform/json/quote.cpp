// AppendString and Quote: JSON string literals with the program's exact escapes.
#include "platform/json/quote.h"

#include <string>

#include "platform/text/text.h"
#include "platform/text/utf8.h"

namespace dynamicdns::json {
namespace {

void AppendByteEscape(std::string& out, unsigned char c) {
  out += "\\u00";
  text::AppendHex(out, c, 2);
}

// Appends one ASCII character, escaped where it must be.
void AppendAscii(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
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
    case '<':
    case '>':
    case '&':
      // Kept out of the text so that the output is safe to embed in HTML.
      AppendByteEscape(out, static_cast<unsigned char>(c));
      return;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        AppendByteEscape(out, static_cast<unsigned char>(c));
      } else {
        out += c;
      }
  }
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      AppendAscii(out, s[i]);
      ++i;
      continue;
    }
    const text::Rune rune = text::DecodeRune(s, i);
    if (rune.width == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // Line and paragraph separators break JavaScript string literals.
    if (rune.code == 0x2028) {
      out += "\\u2028";
    } else if (rune.code == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(i, rune.width));
    }
    i += rune.width;
  }
  out += '"';
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendString(out, s);
  return out;
}

}  // namespace dynamicdns::json
