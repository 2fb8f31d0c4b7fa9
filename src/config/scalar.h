// YAML 1.1 typing of a plain (unquoted) scalar.
#pragma once

#include <string_view>

#include "config/value.h"

namespace dynamicdns::config {

// yes/no/on/off/true/false (lower, capitalised or upper case) are booleans; ~, null and the
// empty scalar are null; integers may carry underscores and the prefixes 0x, 0o, 0b or a
// leading 0 (octal); decimal numbers with a fraction or exponent, and .inf/.nan, are floats.
// Anything else is text.
Value ResolvePlain(std::string_view scalar);

}  // namespace dynamicdns::config
