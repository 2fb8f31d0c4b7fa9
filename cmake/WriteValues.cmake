# Build values on their way to the generators: the values file every generator reads, and the
# names and C++ types the options source and its declarations derive from a value's name and kind.
# Only functions: the generators include this file in script mode too.

# dynamicdns_bracket(<out-var> <text>)
# Sets <out-var> to <text> as a CMake bracket argument, which holds any text exactly: no
# substitution, no list splitting, no escapes.
function(dynamicdns_bracket out text)
  # A bracket argument ends at its own closing bracket only, so the level is chosen above any
  # closing bracket the text holds.
  set(equals "=")
  string(FIND "${text}" "]${equals}]" found)
  while(NOT found EQUAL -1)
    string(APPEND equals "=")
    string(FIND "${text}" "]${equals}]" found)
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# dynamicdns_write_values(<file> <NAME> <variable> [<NAME> <variable> ...])
# Writes a CMake script that sets each NAME to the value of the caller's <variable>, exactly, for
# a generator run with -P.
#
# A value goes through no command line, list and substitution on its way (a build-time option
# may hold spaces, backslashes, semicolons, $ or @), and the file is rewritten only when its
# content changes, so an unchanged value never forces a rebuild.
function(dynamicdns_write_values file)
  set(content "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name variable)
    dynamicdns_bracket(value "${${variable}}")
    string(APPEND content "set(${name} ${value})\n")
  endwhile()
  file(WRITE "${file}.tmp" "${content}")
  file(COPY_FILE "${file}.tmp" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.tmp")
endfunction()

# dynamicdns_constant_name(<out-var> <NAME>)
# The C++ constant of a build value: "k" and its name in UpperCamelCase (ECHO_URL: kEchoUrl).
function(dynamicdns_constant_name out name)
  string(TOLOWER "${name}" lower)
  string(REPLACE "_" ";" words "${lower}")
  set(constant "k")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND constant "${first}${rest}")
  endforeach()
  set(${out} "${constant}" PARENT_SCOPE)
endfunction()

# dynamicdns_constant_type(<out-var> <KIND>)
# The C++ type of a build value's constant.
function(dynamicdns_constant_type out kind)
  if(kind STREQUAL "TEXT" OR kind STREQUAL "FILE")
    set(type "std::string_view")
  elseif(kind STREQUAL "LIST")
    set(type "std::span<const std::string_view>")
  elseif(kind STREQUAL "INTEGER")
    set(type "std::int64_t")
  elseif(kind STREQUAL "BOOL")
    set(type "bool")
  else()
    message(FATAL_ERROR "unknown kind of build value: \"${kind}\"")
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()
