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
    set(value "${${variable}}")
    # A bracket argument holds any text that does not contain its own closing bracket.
    set(equals "=")
    string(FIND "${value}" "]${equals}]" found)
    while(NOT found EQUAL -1)
      string(APPEND equals "=")
      string(FIND "${value}" "]${equals}]" found)
    endwhile()
    string(APPEND content "set(${name} [${equals}[${value}]${equals}])\n")
  endwhile()
  file(WRITE "${file}.tmp" "${content}")
  file(COPY_FILE "${file}.tmp" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.tmp")
endfunction()
