# cmake -DYAML=<file> -DVALUES=<values.cmake> -DOUT=<file.cpp> -P GenerateOptions.cmake
# Writes the build-time constants and the bytes of the YAML file as a C++ translation unit.
include("${VALUES}")

function(_cpp_literal var text)
  # Emit the text byte by byte as hexadecimal escapes: exact for any content, quotes included.
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  set(${var} "\"${escaped}\"" PARENT_SCOPE)
endfunction()

file(READ "${YAML}" yaml_hex HEX)
string(LENGTH "${yaml_hex}" hex_len)
math(EXPR yaml_len "${hex_len} / 2")
string(REGEX REPLACE "(..)" "'\\\\x\\1'," yaml_bytes "${yaml_hex}")

foreach(name SETTINGS_PATH ECHO_URL IP_PROGRAM CA_FILE TOKEN_TAG VERSION)
  _cpp_literal(lit_${name} "${${name}}")
endforeach()

# An array cannot be empty in C++: no fallback URLs give an empty span instead.
set(fallback_array "")
set(fallback_span "{}")
if(NOT ECHO_FALLBACK_URLS STREQUAL "")
  set(fallback_literals "")
  foreach(url IN LISTS ECHO_FALLBACK_URLS)
    _cpp_literal(lit "${url}")
    string(APPEND fallback_literals "${lit}, ")
  endforeach()
  set(fallback_array "constexpr std::string_view kEchoFallbackUrlList[] = {${fallback_literals}};\n")
  set(fallback_span "{kEchoFallbackUrlList}")
endif()

file(WRITE "${OUT}.tmp" "// Generated at build time. Do not edit.
#include \"options/options.h\"

namespace dynamicdns::options {
namespace {
constexpr char kConfigYamlBytes[] = {${yaml_bytes} '\\0'};
${fallback_array}}  // namespace

const std::string_view kConfigYaml{kConfigYamlBytes, ${yaml_len}};
const std::string_view kSettingsPath = ${lit_SETTINGS_PATH};
const std::string_view kEchoUrl = ${lit_ECHO_URL};
const std::span<const std::string_view> kEchoFallbackUrls${fallback_span};
const std::string_view kIpProgram = ${lit_IP_PROGRAM};
const std::string_view kCaFile = ${lit_CA_FILE};
const std::string_view kTokenTag = ${lit_TOKEN_TAG};
const std::string_view kVersion = ${lit_VERSION};
const bool kWatchAddresses = ${WATCH_ADDRESSES};
}  // namespace dynamicdns::options
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
