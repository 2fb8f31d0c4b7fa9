#include "platform/text/one_line.h"

#include "platform/text/text.h"
#include "platform/text/utf8.h"

namespace dynamicdns::text {
namespace {

constexpr std::string_view kCutMark = "...";

bool BreaksOrControls(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

}  // namespace

std::string OneLine(std::string_view text, std::size_t max_bytes) {
  std::string out;
  // Where out ends after the last character that leaves room for the cut mark: a cut falls
  // there, between two characters and never inside an escape.
  std::size_t mark_at = 0;
  // Read no further than the first character past the limit: the rest is cut anyway.
  for (std::size_t pos = 0; pos < text.size() && out.size() <= max_bytes;) {
    const Rune rune = DecodeRune(text, pos);
    if (rune.width == 0) {
      AppendRune(out, kReplacementCharacter);
      pos += 1;
    } else {
      if (BreaksOrControls(rune.code)) {
        out += ' ';
      } else if (rune.code == U'<') {
        out += kLessThanEscape;
      } else {
        out.append(text.substr(pos, rune.width));
      }
      pos += rune.width;
    }
    if (out.size() + kCutMark.size() <= max_bytes) mark_at = out.size();
  }
  if (out.size() <= max_bytes) return out;
  if (max_bytes < kCutMark.size()) return {};
  out.resize(mark_at);
  return out + std::string(kCutMark);
}

}  // namespace dynamicdns::text
