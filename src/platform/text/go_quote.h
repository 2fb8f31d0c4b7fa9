// Quoting of user words inside error texts, in the forms Go's fmt prints for %q and %#q, so that
// an odd word (a control character, a stray quote) stays visible and unambiguous.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dynamicdns::text {

// s double-quoted with backslash escapes (Go's %q); bytes that are not UTF-8 as \xNN.
std::string QuoteString(std::string_view s);

// One byte single-quoted as the code point of the same value (Go's %q of a rune).
std::string QuoteByte(unsigned char c);

// "[`a` `b`]": each word in back-quotes, or as QuoteString when back-quotes cannot hold it.
std::string QuoteList(const std::vector<std::string>& words);

}  // namespace dynamicdns::text
