// Text that others read line by line (the service manager's datagram, a log line) made into one
// line of bounded length, so that nothing inside it can end the line and start another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dynamicdns::text {

// text as one line of valid UTF-8 of at most max_bytes bytes: each control character (C0, DEL,
// C1) and each line or paragraph separator (U+2028, U+2029) becomes a blank, each byte that is
// not UTF-8 becomes U+FFFD, each "<" becomes \u003c (text::kLessThanEscape, so that no piece of
// the line can pass for a journal priority), and a text that does not fit is cut before a
// character, never inside an escape, and ends with "...".
std::string OneLine(std::string_view text, std::size_t max_bytes);

}  // namespace dynamicdns::text
