# The build values and the programs built with them.
#
# A build value is fixed when a program is built: the settings path, the echo service, ... Each is
# declared once, with dynamicdns_build_value() in the table of CMakeLists.txt, and is then
#   - the cache variable DYNAMICDNS_<NAME>, the default program's value;
#   - the constant options::k<Name> (ECHO_URL: kEchoUrl) in every program, declared in the
#     generated options/build_values.h and defined in each program's own generated source;
#   - <NAME> in the values file of each program, from which its options source, and for the
#     default program its manual page (the string <name-with-dashes>) and its systemd units
#     (@DYNAMICDNS_<NAME>@), are written.
# Every program is given every value: one left out stops the configuration with its name, so a
# test variant never ships a value it was not meant to have.
#
# The build-time constants live in one generated translation unit per program, so the default
# program and the loopback test variant share every other object file.

set(_DYNAMICDNS_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/WriteValues.cmake")

set(DYNAMICDNS_BUILD_VALUES "")
set(DYNAMICDNS_RUNTIME_VALUES "")
set(DYNAMICDNS_OPTIONS_INCLUDE_DIR "${PROJECT_BINARY_DIR}/generated")

# dynamicdns_build_value(<NAME> <KIND> <default> <help> [RANGE <min> <max>]
#   [MATCHES <regex> <what it must be>])
# Declares the build value <NAME> and its cache variable DYNAMICDNS_<NAME>. <KIND> is one of
#   TEXT     any text                        std::string_view
#   LIST     a ;-separated list of texts     std::span<const std::string_view>
#   FILE     a file, embedded byte for byte  std::string_view of its bytes
#   INTEGER  a whole number (RANGE bounds)   std::int64_t
#   BOOL     ON or OFF                       bool
# <help> says what it is, for the cache and the constant's declaration.
# RUNTIME <label> [<unit>] (INTEGER with a RANGE, BOOL, or TEXT with MATCHES): the value may also
# be given at run time, in the environment as DYNAMICDNS_<NAME>; the build's value is then only
# the default. The row gets the accessor options::<Name>() (WATCH_ADDRESSES: WatchAddresses()),
# which gives the value in force, and the daemon's status names it as "<label> <value>[ <unit>]"
# when the environment changed it ("spread 50 %", "address watching on"). A TEXT row is checked
# at run time by bool options::Check<Name>(std::string_view), which the unit that reads the value
# defines (its MATCHES is the coarse check made when configuring, and says what the value must
# be in both places).
function(dynamicdns_build_value name kind default help)
  cmake_parse_arguments(PARSE_ARGV 4 ARG "" "" "RANGE;MATCHES;RUNTIME")
  if(NOT name MATCHES "^[A-Z][A-Z0-9]*(_[A-Z0-9]+)*$")
    message(FATAL_ERROR "build value \"${name}\": a name is upper-case words joined by _")
  endif()
  if(name IN_LIST DYNAMICDNS_BUILD_VALUES OR name STREQUAL "VERSION")
    message(FATAL_ERROR "build value ${name} is declared twice")
  endif()
  dynamicdns_constant_type(type "${kind}")
  set(cache_type STRING)
  if(kind STREQUAL "FILE")
    set(cache_type FILEPATH)
  elseif(kind STREQUAL "BOOL")
    set(cache_type BOOL)
  endif()
  set(DYNAMICDNS_${name} "${default}" CACHE ${cache_type} "${help}")
  set(DYNAMICDNS_BUILD_VALUES ${DYNAMICDNS_BUILD_VALUES} ${name} PARENT_SCOPE)
  set(DYNAMICDNS_BUILD_VALUE_KIND_${name} "${kind}" PARENT_SCOPE)
  set(DYNAMICDNS_BUILD_VALUE_HELP_${name} "${help}" PARENT_SCOPE)
  set(DYNAMICDNS_BUILD_VALUE_RANGE_${name} "${ARG_RANGE}" PARENT_SCOPE)
  set(DYNAMICDNS_BUILD_VALUE_MATCHES_${name} "${ARG_MATCHES}" PARENT_SCOPE)
  if(DEFINED ARG_RUNTIME)
    list(LENGTH ARG_RUNTIME words)
    if(NOT (kind STREQUAL "BOOL" OR (kind STREQUAL "INTEGER" AND ARG_RANGE)
            OR (kind STREQUAL "TEXT" AND ARG_MATCHES)) OR words LESS 1 OR words GREATER 2)
      message(FATAL_ERROR "build value ${name}: RUNTIME takes a label and an optional unit, "
                          "for a BOOL, an INTEGER with a RANGE or a TEXT with MATCHES")
    endif()
    set(DYNAMICDNS_RUNTIME_VALUES ${DYNAMICDNS_RUNTIME_VALUES} ${name} PARENT_SCOPE)
  endif()
  set(DYNAMICDNS_BUILD_VALUE_RUNTIME_${name} "${ARG_RUNTIME}" PARENT_SCOPE)
endfunction()

# dynamicdns_write_options_header(): declares the constant of every build value, and of the
# program's version, in options/build_values.h below DYNAMICDNS_OPTIONS_INCLUDE_DIR.
function(dynamicdns_write_options_header)
  set(declarations "")
  foreach(name IN LISTS DYNAMICDNS_BUILD_VALUES)
    dynamicdns_constant_name(constant "${name}")
    dynamicdns_constant_type(type "${DYNAMICDNS_BUILD_VALUE_KIND_${name}}")
    string(REPLACE "\n" " " help "${DYNAMICDNS_BUILD_VALUE_HELP_${name}}")
    string(APPEND declarations
           "// DYNAMICDNS_${name}: ${help}\nextern const ${type} ${constant};\n")
  endforeach()
  set(accessors "")
  foreach(name IN LISTS DYNAMICDNS_RUNTIME_VALUES)
    dynamicdns_constant_name(constant "${name}")
    string(SUBSTRING "${constant}" 1 -1 accessor)
    dynamicdns_constant_type(type "${DYNAMICDNS_BUILD_VALUE_KIND_${name}}")
    string(APPEND accessors "// DYNAMICDNS_${name} in force: the environment's when given, else ${constant}.\n${type} ${accessor}();\n")
    if(DYNAMICDNS_BUILD_VALUE_KIND_${name} STREQUAL "TEXT")
      string(APPEND accessors "// Whether a text is a value DYNAMICDNS_${name} may take (defined where it is read).\nbool Check${accessor}(std::string_view text);\n")
    endif()
  endforeach()
  set(file "${DYNAMICDNS_OPTIONS_INCLUDE_DIR}/options/build_values.h")
  file(WRITE "${file}.tmp" "// Generated from the table of build values in CMakeLists.txt.
// Do not edit.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace dynamicdns::options {

${declarations}// The program's version.
extern const std::string_view kVersion;

// The build values that may also be given at run time, in the environment as DYNAMICDNS_<NAME>,
// in the table's order (options/runtime.h reads them).
struct RunTimeRow {
  std::string_view name;        // SPREAD_PERCENT
  bool boolean = false;         // BOOL; else INTEGER, from least to most, or TEXT
  std::int64_t least = 0;
  std::int64_t most = 0;
  std::string_view label;       // how the status names it: spread
  std::string_view unit;        // and its unit: % (may be empty)
  std::int64_t build = 0;       // the build's value (BOOL: 0 or 1)
  bool (*check)(std::string_view) = nullptr;  // TEXT: whether a text may be the value
  std::string_view build_text;  // TEXT: the build's value
  std::string_view what;        // TEXT: what the value must be
};
extern const std::span<const RunTimeRow> kRunTimeRows;

${accessors}
}  // namespace dynamicdns::options
")
  file(COPY_FILE "${file}.tmp" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.tmp")
endfunction()

# _dynamicdns_checked(<out-var> <NAME> <value>): the value as the generators take it, or a
# configuration error naming the option and what it must be.
function(_dynamicdns_checked out name value)
  set(kind "${DYNAMICDNS_BUILD_VALUE_KIND_${name}}")
  set(matches "${DYNAMICDNS_BUILD_VALUE_MATCHES_${name}}")
  set(range "${DYNAMICDNS_BUILD_VALUE_RANGE_${name}}")
  if(matches)
    list(GET matches 0 pattern)
    list(GET matches 1 what)
    if(NOT value MATCHES "${pattern}")
      message(FATAL_ERROR "DYNAMICDNS_${name} must be ${what}, got \"${value}\"")
    endif()
  endif()
  if(kind STREQUAL "INTEGER")
    set(what "a whole number")
    if(range)
      list(GET range 0 low)
      list(GET range 1 high)
      set(what "a whole number from ${low} to ${high}")
    endif()
    # Eighteen digits stay within 64 bits.
    string(REGEX MATCH "[1-9][0-9]*$" digits "${value}")
    string(LENGTH "${digits}" length)
    if(NOT value MATCHES "^-?[0-9]+$" OR length GREATER 18)
      message(FATAL_ERROR "DYNAMICDNS_${name} must be ${what}, got \"${value}\"")
    endif()
    # Written in decimal without leading zeros, which C++ would read as octal.
    math(EXPR number "${value}")
    if(range AND (number LESS low OR number GREATER high))
      message(FATAL_ERROR "DYNAMICDNS_${name} must be ${what}, got \"${value}\"")
    endif()
    set(value "${number}")
  elseif(kind STREQUAL "BOOL")
    string(TOUPPER "${value}" upper)
    if(upper MATCHES "^(ON|YES|TRUE|Y|1)$")
      set(value ON)
    elseif(upper MATCHES "^(OFF|NO|FALSE|N|0)$")
      set(value OFF)
    else()
      message(FATAL_ERROR "DYNAMICDNS_${name} must be ON or OFF, got \"${value}\"")
    endif()
  elseif(kind STREQUAL "FILE")
    cmake_path(ABSOLUTE_PATH value BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# dynamicdns_options_source(<name> <out-var> <NAME> <value> [<NAME> <value>...])
# dynamicdns_options_source(<name> <out-var> AS_CONFIGURED)
# Generates the translation unit of build-time constants for <name> with a value for every build
# value (a LIST takes the words up to the next name; AS_CONFIGURED: the DYNAMICDNS_<NAME> cache
# values); sets <out-var> to its path and <out-var>_VALUES to its values file.
function(dynamicdns_options_source target outvar)
  set(given "")
  set(names ${DYNAMICDNS_BUILD_VALUES})
  if(ARGC EQUAL 3 AND ARGV2 STREQUAL "AS_CONFIGURED")
    foreach(name IN LISTS names)
      set(_dynamicdns_value_${name} "${DYNAMICDNS_${name}}")
    endforeach()
    set(given ${names})
  elseif(ARGC GREATER 2)
    math(EXPR last "${ARGC} - 1")
    set(name "")
    foreach(at RANGE 2 ${last})
      set(word "${ARGV${at}}")
      # A name right after a name that takes one value leaves that value empty: an empty
      # argument is dropped when a list of arguments is expanded.
      if(NOT name STREQUAL "" AND NOT kind STREQUAL "LIST"
         AND NOT DEFINED _dynamicdns_value_${name} AND NOT word IN_LIST names)
        set(_dynamicdns_value_${name} "${word}")
      elseif(word IN_LIST names)
        if(word IN_LIST given)
          message(FATAL_ERROR "${target}: ${word} is given twice")
        endif()
        set(name "${word}")
        set(kind "${DYNAMICDNS_BUILD_VALUE_KIND_${name}}")
        list(APPEND given "${name}")
      elseif(name STREQUAL "")
        message(FATAL_ERROR "${target}: ${word} is not a build value (${names})")
      elseif(kind STREQUAL "LIST")
        list(APPEND _dynamicdns_value_${name} "${word}")
      else()
        message(FATAL_ERROR "${target}: ${name} takes one value, given "
                            "\"${_dynamicdns_value_${name}}\" and \"${word}\"")
      endif()
    endforeach()
  endif()
  foreach(name IN LISTS names)
    if(NOT name IN_LIST given)
      message(FATAL_ERROR
        "${target}: no value for ${name}: every program is given every build value")
    endif()
    _dynamicdns_checked(_dynamicdns_value_${name} "${name}" "${_dynamicdns_value_${name}}")
    set(_dynamicdns_kind_${name} "${DYNAMICDNS_BUILD_VALUE_KIND_${name}}")
  endforeach()

  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${target}_options")
  set(out "${gen}/build_options.cpp")
  file(MAKE_DIRECTORY "${gen}")
  # The values are fixed at configure time; they reach the generators through a file so that no
  # quoting survives the trip through a command line.
  set(_dynamicdns_value_VERSION "${PROJECT_VERSION}")
  set(_dynamicdns_kind_VERSION TEXT)
  set(pairs BUILD_VALUES names)
  set(files "")
  set(runtime_names ${DYNAMICDNS_RUNTIME_VALUES})
  list(APPEND pairs RUNTIME_VALUES runtime_names)
  foreach(name IN LISTS runtime_names)
    set(_dynamicdns_runtime_${name} "${DYNAMICDNS_BUILD_VALUE_RUNTIME_${name}}")
    set(_dynamicdns_range_${name} "${DYNAMICDNS_BUILD_VALUE_RANGE_${name}}")
    set(_dynamicdns_help_${name} "${DYNAMICDNS_BUILD_VALUE_HELP_${name}}")
    set(_dynamicdns_matches_${name} "${DYNAMICDNS_BUILD_VALUE_MATCHES_${name}}")
    list(APPEND pairs RUNTIME_${name} _dynamicdns_runtime_${name}
                      RANGE_${name} _dynamicdns_range_${name} HELP_${name} _dynamicdns_help_${name}
                      MATCHES_${name} _dynamicdns_matches_${name})
  endforeach()
  foreach(name IN LISTS names ITEMS VERSION)
    list(APPEND pairs ${name} _dynamicdns_value_${name} KIND_${name} _dynamicdns_kind_${name})
    if(_dynamicdns_kind_${name} STREQUAL "FILE")
      list(APPEND files "${_dynamicdns_value_${name}}")
    endif()
  endforeach()
  dynamicdns_write_values("${gen}/values.cmake" ${pairs})
  # Regenerated whenever an embedded file (or the values) change, so a new file is embedded on
  # rebuild.
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DVALUES=${gen}/values.cmake -DOUT=${out}
            -P "${_DYNAMICDNS_CMAKE_DIR}/GenerateOptions.cmake"
    DEPENDS ${files} "${gen}/values.cmake" "${_DYNAMICDNS_CMAKE_DIR}/GenerateOptions.cmake"
            "${_DYNAMICDNS_CMAKE_DIR}/WriteValues.cmake"
    COMMENT "Writing the build-time constants of ${target}"
    VERBATIM)
  set(${outvar} "${out}" PARENT_SCOPE)
  set(${outvar}_VALUES "${gen}/values.cmake" PARENT_SCOPE)
endfunction()

# dynamicdns_add_program(<target> <the values, as for dynamicdns_options_source>)
# The program <target>; its property DYNAMICDNS_VALUES names its values file.
function(dynamicdns_add_program target)
  # Each argument is handed on as a bracket argument, exactly: an empty one or one holding a ;
  # would not survive ${ARGN}.
  set(call "dynamicdns_options_source(${target} out")
  math(EXPR last "${ARGC} - 1")
  if(last GREATER_EQUAL 1)
    foreach(at RANGE 1 ${last})
      dynamicdns_bracket(word "${ARGV${at}}")
      string(APPEND call " ${word}")
    endforeach()
  endif()
  cmake_language(EVAL CODE "${call})")
  add_executable(${target} "${PROJECT_SOURCE_DIR}/src/main.cpp" "${out}")
  set_target_properties(${target} PROPERTIES DYNAMICDNS_VALUES "${out_VALUES}")
  target_link_libraries(${target} PRIVATE dynamicdns_core)
  target_compile_options(${target} PRIVATE ${DYNAMICDNS_WARNINGS})
endfunction()
