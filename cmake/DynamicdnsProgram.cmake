# Helpers that turn build-time constants into a program.
#
# The build-time constants live in one generated translation unit per program, so the default
# program and the loopback test variant share every other object file.

set(_DYNAMICDNS_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/WriteValues.cmake")

function(dynamicdns_check_token_tag tag)
  if(NOT tag MATCHES "^[A-Za-z][A-Za-z][A-Za-z][A-Za-z][A-Za-z][A-Za-z]$")
    message(FATAL_ERROR
      "DYNAMICDNS_TOKEN_TAG must be exactly six ASCII letters, got \"${tag}\"")
  endif()
endfunction()

# dynamicdns_options_source(<name> <out-var> CONFIG_YAML <file> SETTINGS_PATH <path>
#   ECHO_URL <url> [ECHO_FALLBACK_URLS <url>...] IP_PROGRAM <path> CA_FILE <path-or-empty>
#   TOKEN_TAG <word> [WATCH_ADDRESSES <bool>])
# Generates the translation unit of build-time constants for <name>; sets <out-var> to its path.
function(dynamicdns_options_source target outvar)
  cmake_parse_arguments(PARSE_ARGV 2 ARG ""
    "CONFIG_YAML;SETTINGS_PATH;ECHO_URL;IP_PROGRAM;CA_FILE;TOKEN_TAG;WATCH_ADDRESSES"
    "ECHO_FALLBACK_URLS")
  dynamicdns_check_token_tag("${ARG_TOKEN_TAG}")
  cmake_path(ABSOLUTE_PATH ARG_CONFIG_YAML BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
             OUTPUT_VARIABLE yaml)
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${target}_options")
  set(out "${gen}/build_options.cpp")
  file(MAKE_DIRECTORY "${gen}")
  # The values other than the YAML file are fixed at configure time; hand them to the
  # generator through a file so that no quoting survives the trip through a command line.
  set(version "${PROJECT_VERSION}")
  # Any of CMake's true words turns it on; a program that does not say is built without it.
  if(ARG_WATCH_ADDRESSES)
    set(watch_addresses true)
  else()
    set(watch_addresses false)
  endif()
  dynamicdns_write_values("${gen}/values.cmake"
    SETTINGS_PATH ARG_SETTINGS_PATH ECHO_URL ARG_ECHO_URL
    ECHO_FALLBACK_URLS ARG_ECHO_FALLBACK_URLS IP_PROGRAM ARG_IP_PROGRAM
    CA_FILE ARG_CA_FILE TOKEN_TAG ARG_TOKEN_TAG VERSION version
    WATCH_ADDRESSES watch_addresses)
  # Regenerated whenever the YAML file (or the values) change, so a new file is embedded on rebuild.
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DYAML=${yaml} -DVALUES=${gen}/values.cmake -DOUT=${out}
            -P "${_DYNAMICDNS_CMAKE_DIR}/GenerateOptions.cmake"
    DEPENDS "${yaml}" "${gen}/values.cmake" "${_DYNAMICDNS_CMAKE_DIR}/GenerateOptions.cmake"
    COMMENT "Embedding ${yaml} into ${target}"
    VERBATIM)
  set(${outvar} "${out}" PARENT_SCOPE)
endfunction()

# dynamicdns_add_program(<target> <same keywords as dynamicdns_options_source>)
function(dynamicdns_add_program target)
  dynamicdns_options_source(${target} out ${ARGN})
  add_executable(${target} "${PROJECT_SOURCE_DIR}/src/main.cpp" "${out}")
  target_link_libraries(${target} PRIVATE dynamicdns_core)
  target_compile_options(${target} PRIVATE ${DYNAMICDNS_WARNINGS})
endfunction()
