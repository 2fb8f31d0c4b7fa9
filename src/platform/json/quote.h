// JSON string literals with the program's exact escapes.
#pragma once

#include <string>
#include <string_view>

namespace dynamicdns::json {

// Appends s as a JSON string literal, quotes included: `"` and `\` escaped with a backslash;
// \n \r \t as two-character escapes; other control characters and < > & as \u00xx (lower-case
// hex); U+2028 and U+2029 as \u2028 and \u2029; each byte that is not valid UTF-8 as \ufffd;
// everything else as raw UTF-8.
void AppendString(std::string& out, std::string_view s);

// s as a JSON string literal (see AppendString).
std::string Quote(std::string_view s);

}  // namespace dynamicdns::json
