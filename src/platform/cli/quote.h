// Quoting of user words inside error texts, in the forms Go's fmt prints for %q and %#q, so that
// an odd word (a control character, a stray quote) stays visible and unambiguous.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dynamicdns::cli {

// A double-quoted string with backslash escapes; bytes that are not UTF-8 as \xNN.
std::string QuoteString(std::string_view s);

// A single-quoted character for one byte taken as the code point of the same value.
std::string QuoteByte(unsigned char c);

// "[`a` `b`]": each word in back-quotes, or double-quoted when back-quotes cannot hold it.
std::string QuoteList(const std::vector<std::string>& words);

}  // namespace dynamicdns::cli
