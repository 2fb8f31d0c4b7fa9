// Constants fixed when the program is built: one for each build value of the table in
// CMakeLists.txt, named after it (DYNAMICDNS_ECHO_URL is kEchoUrl), and kVersion. The build
// declares them from that table (options/build_values.h, with each one's type and what it is):
//   TEXT std::string_view, FILE std::string_view of the file's bytes,
//   LIST std::span<const std::string_view>, INTEGER std::int64_t, BOOL bool.
// Each program links its own generated definitions, so the shipped program and the loopback
// test variant differ only here.
#pragma once

#include "options/build_values.h"
