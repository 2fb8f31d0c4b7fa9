// The configuration embedded in the program (config.yaml), loaded once at start into the
// process-wide store and looked up by dotted, case-insensitive key.
#pragma once

#include <string>
#include <string_view>

namespace dynamicdns::config {

// Parses the embedded config.yaml into the store and writes the start-up line (the value of
// mysql.host and a line break) to standard output. An unparsable file ends the process with
// status 2.
void LoadEmbeddedConfig();

// The text value of a dotted key; the empty text for a missing key, a null, a list or a map.
std::string GetString(std::string_view key);

// LoadEmbeddedConfig for any YAML text (tests).
void LoadConfig(std::string_view yaml);

}  // namespace dynamicdns::config
