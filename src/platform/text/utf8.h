// Strict UTF-8 decoding, one code point at a time, and cutting a text short between characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dynamicdns::text {

struct Rune {
  char32_t code = 0;      // the code point; meaningless when width is 0
  std::size_t width = 0;  // bytes consumed; 0 when the bytes at pos are not valid UTF-8
};

// U+FFFD, which stands for bytes that are not UTF-8 (and for half a surrogate pair), and its
// UTF-8 encoding.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Whether c is a continuation byte (10xxxxxx): one that no UTF-8 character starts with.
bool IsContinuation(unsigned char c);

// The length of the UTF-8 sequence whose first byte is lead: 2 to 4 for a byte that can begin a
// valid sequence; 0 for any other byte, ASCII included (which is no sequence but itself).
std::size_t SequenceWidth(unsigned char lead);

// Whether a UTF-16 code unit (a \u escape's value) is the first or the second half of a
// surrogate pair.
bool IsHighSurrogate(char32_t unit);
bool IsLowSurrogate(char32_t unit);

// Decodes the code point starting at pos (pos < s.size()). A sequence that is overlong,
// encodes a surrogate, lies beyond U+10FFFF or is cut short is invalid: width 0, so that
// callers treat the single byte at pos as one bad byte and go on with the next.
Rune DecodeRune(std::string_view s, std::size_t pos);

// Appends the UTF-8 encoding of a valid code point.
void AppendRune(std::string& out, char32_t code);

// At most max_bytes of text, for a message that must stay short: cut before a UTF-8 character
// rather than inside one (a character that would cross the cut is left out whole); a byte that
// is not part of a valid character counts as one.
std::string_view Cut(std::string_view text, std::size_t max_bytes);

}  // namespace dynamicdns::text
