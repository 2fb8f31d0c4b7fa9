// Looking up a dotted key in a configuration tree.
#pragma once

#include <string>
#include <string_view>

#include "config/value.h"

namespace dynamicdns::config {

// The value of key (case-insensitive, parts separated by dots) below root, or nullptr. At each
// map the longest remaining dotted prefix is tried first as a literal key, then shorter ones; a
// shorter prefix that names a map is searched with the rest of the parts.
const Value* Find(const Value& root, std::string_view key);

// The text of the value found (see TextOf); the empty text when nothing is found.
std::string Lookup(const Value& root, std::string_view key);

}  // namespace dynamicdns::config
