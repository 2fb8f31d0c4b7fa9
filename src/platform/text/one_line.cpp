#include "platform/text/one_line.h"

#include "platform/text/utf8.h"

namespace dynamicdns::text {
namespace {

constexpr std::string_view kCutMark = "...";
constexpr char32_t kReplacement = 0xFFFD;

bool BreaksOrControls(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

}  // namespace

std::string OneLine(std::string_view text, std::size_t max_bytes) {
  std::string out;
  // The length of out at the last character boundary that leaves room for the cut mark.
  std::size_t room_for_mark = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (out.size() + kCutMark.size() <= max_bytes) room_for_mark = out.size();
    const Rune rune = DecodeRune(text, pos);
    if (rune.width == 0) {
      AppendRune(out, kReplacement);
      pos += 1;
    } else {
      if (BreaksOrControls(rune.code)) {
        out += ' ';
      } else {
        out.append(text.substr(pos, rune.width));
      }
      pos += rune.width;
    }
    if (out.size() > max_bytes) {
      out.resize(room_for_mark);
      if (kCutMark.size() <= max_bytes) out += kCutMark;
      return out;
    }
  }
  return out;
}

}  // namespace dynamicdns::text
