// Quoting of user words inside error texts, in the forms Go's fmt prints for %q and %#q, so that
// an odd word (a control character, a stray quote) stays visible and unambiguous. One departure:
// "<" is written \u003c (text::kLessThanEscape), so that a quoted word can never pass for a
// journal priority, wherever the line that quotes it is cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dynamicdns::text {

// s double-quoted with backslash escapes (Go's %q); bytes that are not UTF-8 as \xNN.
std::string QuoteString(std::string_view s);

// s as QuoteString quotes it when it has at most max_bytes; otherwise only its first max_bytes
// (cut before a character, so never inside an escape), then "... (<n> bytes)" with s's length:
// a text from outside, of any length, stays a short part of the line that quotes it.
std::string QuoteShortened(std::string_view s, std::size_t max_bytes);

// One byte single-quoted as the code point of the same value (Go's %q of a rune).
std::string QuoteByte(unsigned char c);

// "[`a` `b`]": each word in back-quotes, or as QuoteString when back-quotes cannot hold it (a
// word with "<" among them).
std::string QuoteList(const std::vector<std::string>& words);

}  // namespace dynamicdns::text
