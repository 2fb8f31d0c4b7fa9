// The build values that may also be given at run time (the table's RUNTIME rows): each is read
// once, at the start of a command that uses them, from the environment's DYNAMICDNS_<NAME>; the
// build's value stands where none is given. The accessors options::<Name>() give the value in
// force.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "options/build_values.h"

namespace dynamicdns::options {

// The environment as the run-time values are read from it: the value of a variable, or nullopt.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
std::optional<std::string> FromProcess(std::string_view name);

// Reads every run-time value from `environment` and puts it in force. A value that is not of its
// row's kind or range puts nothing in force and gives the one line that says so:
// "DYNAMICDNS_SPREAD_PERCENT must be a whole number from 0 to 50, got \"80\"\n". BOOL takes on or
// off (also yes/no, true/false, 1/0, in any case); INTEGER plain decimal digits; TEXT what its
// row's check takes. A value longer than 64 bytes is quoted by its first 64, then its length:
// "got \"xxx...x\"... (120000 bytes)".
std::optional<std::string> TakeEnvironment(const Environment& environment = FromProcess);

// What the environment changed from the build's values, as the daemon's status says it once at
// start: "address watching on, spread 50 %, retry cap 900 s (from the environment)"; empty when
// the values in force are the build's.
std::string FromEnvironmentText();

// The value in force of the run-time row at `index` of kRunTimeRows (BOOL: 0 or 1); the
// generated accessors call it.
std::int64_t RunTimeValue(std::size_t index);

// The same for a TEXT row.
std::string_view RunTimeText(std::size_t index);

}  // namespace dynamicdns::options
