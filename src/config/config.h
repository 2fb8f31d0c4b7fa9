// The configuration embedded in the program (config.yaml), loaded once at start into the
// process-wide store and looked up by dotted, case-insensitive key.
#pragma once

#include <string>
#include <string_view>

namespace dynamicdns::config {

// What loading gave: the start-up line to print, or the parser's message.
struct LoadResult {
  std::string error;         // the YAML parser's message; empty when the store was filled
  std::string startup_line;  // the value of mysql.host and a line break, when loaded
};

// Parses the embedded config.yaml into the store (emptied first, and left empty on failure).
LoadResult LoadEmbeddedConfig();

// LoadEmbeddedConfig for any YAML text (tests).
LoadResult LoadConfig(std::string_view yaml);

// The text value of a dotted key; the empty text for a missing key, a null, a list or a map.
std::string GetString(std::string_view key);

}  // namespace dynamicdns::config
