// Reading a YAML document into a configuration tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/value.h"

namespace dynamicdns::config {

struct Parsed {
  std::optional<Value> root;  // a map; unset when the text cannot be read
  std::string error;          // the parser's message, e.g. "yaml: line 3: illegal map value"
};

// Parses one YAML document whose top level is a mapping (an empty document gives an empty map).
// Plain scalars are typed by YAML 1.1 rules, quoted and block scalars are text, mapping keys
// are lower-cased at every level outside lists, and a later duplicate key replaces the earlier.
Parsed ParseYaml(std::string_view text);

}  // namespace dynamicdns::config
