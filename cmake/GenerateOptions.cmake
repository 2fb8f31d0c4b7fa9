# cmake -DVALUES=<values.cmake> -DOUT=<file.cpp> -P GenerateOptions.cmake
# Writes the constant of every build value (BUILD_VALUES, then VERSION) as a C++ translation unit:
# texts and the bytes of embedded files exactly, lists as spans, whole numbers and booleans as
# literals.
cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/WriteValues.cmake")
include("${VALUES}")

function(_cpp_literal var text)
  # Emit the text byte by byte as hexadecimal escapes: exact for any content, quotes included.
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  set(${var} "\"${escaped}\"" PARENT_SCOPE)
endfunction()

set(arrays "")
set(definitions "")
foreach(name IN LISTS BUILD_VALUES ITEMS VERSION)
  dynamicdns_constant_name(constant "${name}")
  dynamicdns_constant_type(type "${KIND_${name}}")
  set(kind "${KIND_${name}}")
  if(kind STREQUAL "TEXT")
    _cpp_literal(value "${${name}}")
  elseif(kind STREQUAL "FILE")
    file(READ "${${name}}" hex HEX)
    string(LENGTH "${hex}" hex_len)
    math(EXPR length "${hex_len} / 2")
    string(REGEX REPLACE "(..)" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND arrays "constexpr char ${constant}Bytes[] = {${bytes} '\\0'};\n")
    set(value "{${constant}Bytes, ${length}}")
  elseif(kind STREQUAL "LIST")
    # An array cannot be empty in C++: an empty list gives an empty span instead.
    set(value "{}")
    if(NOT "${${name}}" STREQUAL "")
      set(literals "")
      foreach(item IN LISTS ${name})
        _cpp_literal(literal "${item}")
        string(APPEND literals "${literal}, ")
      endforeach()
      string(APPEND arrays "constexpr std::string_view ${constant}List[] = {${literals}};\n")
      set(value "{${constant}List}")
    endif()
  elseif(kind STREQUAL "INTEGER")
    # Checked and written in decimal when the build was configured.
    set(value "${${name}}")
  elseif(kind STREQUAL "BOOL")
    set(value false)
    if(${name})
      set(value true)
    endif()
  endif()
  string(APPEND definitions "const ${type} ${constant} = ${value};\n")
endforeach()

# The rows that may be given at run time, and their accessors, which read the values in force
# (options/runtime.h).
set(rows "")
set(accessors "")
set(index 0)
foreach(name IN LISTS RUNTIME_VALUES)
  dynamicdns_constant_name(constant "${name}")
  string(SUBSTRING "${constant}" 1 -1 accessor)
  dynamicdns_constant_type(type "${KIND_${name}}")
  list(GET RUNTIME_${name} 0 label)
  set(unit "")
  list(LENGTH RUNTIME_${name} words)
  if(words GREATER 1)
    list(GET RUNTIME_${name} 1 unit)
  endif()
  _cpp_literal(name_literal "${name}")
  _cpp_literal(label_literal "${label}")
  _cpp_literal(unit_literal "${unit}")
  if(KIND_${name} STREQUAL "BOOL")
    set(build 0)
    if(${name})
      set(build 1)
    endif()
    string(APPEND rows "    {${name_literal}, true, 0, 1, ${label_literal}, ${unit_literal}, ${build}, nullptr, {}, {}},\n")
    string(APPEND accessors "${type} ${accessor}() { return RunTimeValue(${index}) != 0; }\n")
  elseif(KIND_${name} STREQUAL "TEXT")
    _cpp_literal(build_literal "${${name}}")
    list(GET MATCHES_${name} 1 what)
    _cpp_literal(what_literal "${what}")
    string(APPEND rows "    {${name_literal}, false, 0, 0, ${label_literal}, ${unit_literal}, 0, &Check${accessor}, ${build_literal}, ${what_literal}},\n")
    string(APPEND accessors "${type} ${accessor}() { return RunTimeText(${index}); }\n")
  else()
    list(GET RANGE_${name} 0 least)
    list(GET RANGE_${name} 1 most)
    string(APPEND rows "    {${name_literal}, false, ${least}, ${most}, ${label_literal}, ${unit_literal}, ${${name}}, nullptr, {}, {}},\n")
    string(APPEND accessors "${type} ${accessor}() { return RunTimeValue(${index}); }\n")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
set(table "const std::span<const RunTimeRow> kRunTimeRows{};\n")
if(NOT rows STREQUAL "")
  set(table "namespace {\nconstexpr RunTimeRow kRows[] = {\n${rows}};\n}  // namespace\n\nconst std::span<const RunTimeRow> kRunTimeRows{kRows};\n")
endif()

file(WRITE "${OUT}.tmp" "// Generated at build time. Do not edit.
#include \"options/options.h\"
#include \"options/runtime.h\"

namespace dynamicdns::options {
namespace {
${arrays}}  // namespace

${definitions}
${table}
${accessors}}  // namespace dynamicdns::options
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
