# Embeds files of the source tree into a target as bytes, looked up by a key at run time.

set(_DYNAMICDNS_EMBED_DIR "${CMAKE_CURRENT_LIST_DIR}")

# dynamicdns_embed_files(<target> HEADER <include> NAMESPACE <ns> FUNCTION <name>
#   ENTRIES <key> <file> [<key> <file> ...])
# Adds to <target> a generated source defining `std::string_view <ns>::<name>(std::string_view)`,
# declared in <include>, that returns the bytes of the file given for a key (empty for any other
# key). A changed file is embedded again on the next build.
function(dynamicdns_embed_files target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "HEADER;NAMESPACE;FUNCTION" "ENTRIES")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded/${ARG_FUNCTION}.cpp")
  set(entries "")
  set(files "")
  list(LENGTH ARG_ENTRIES count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR next "${at} + 1")
    list(GET ARG_ENTRIES ${at} key)
    list(GET ARG_ENTRIES ${next} file)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND files "${file}")
    # "|" separates the entries: a ";" would split the argument on its way through the command.
    if(entries)
      string(APPEND entries "|")
    endif()
    string(APPEND entries "${key}=${file}")
  endforeach()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DOUT=${out}" "-DHEADER=${ARG_HEADER}"
            "-DNAMESPACE=${ARG_NAMESPACE}" "-DFUNCTION=${ARG_FUNCTION}" "-DENTRIES=${entries}"
            -P "${_DYNAMICDNS_EMBED_DIR}/GenerateEmbedded.cmake"
    DEPENDS ${files} "${_DYNAMICDNS_EMBED_DIR}/GenerateEmbedded.cmake"
    COMMENT "Embedding ${ARG_FUNCTION} files into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
