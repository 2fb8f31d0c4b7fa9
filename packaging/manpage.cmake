# Writes the manual page with this build's values and compresses it as Debian does.
# Usage: cmake -DIN=<page> -DOUT=<page> [-DGZIP=<gzip>] -DVALUES=<values.cmake> -P manpage.cmake
# where the values file is a program's (cmake/WriteValues.cmake): BUILD_VALUES, each NAME with its
# KIND_NAME, and VERSION.
#
# The page defines each build-dependent text once as a roff string (".ds name value" at its top),
# named after a build value in lower case with hyphens (SETTINGS_PATH: settings-path); only those
# definitions are replaced, so the source stays a page that renders on its own. A string that
# names no build value stops the build.
cmake_policy(VERSION 3.25)
include("${VALUES}")

# Every character that roff reads specially is written as an escape, so the page shows the value
# as it is: a backslash (roff's escape character), a hyphen-minus (else a hyphen that cannot be
# copied into a shell), a space (else it separates macro arguments), and the quotes and accents
# that a UTF-8 page would turn into typographic ones.
function(roff_text value out)
  string(REPLACE "\\" "\\e" value "${value}")
  foreach(pair "-;\\-" " ;\\ " "\";\\(dq" "';\\(aq" "`;\\(ga" "^;\\(ha" "~;\\(ti")
    list(GET pair 0 plain)
    list(GET pair 1 escaped)
    string(REPLACE "${plain}" "${escaped}" value "${value}")
  endforeach()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

file(READ "${IN}" page)
# Each definition is found after a line break, the first line's too.
string(PREPEND page "\n")
set(replaced "")
foreach(variable IN LISTS BUILD_VALUES ITEMS VERSION)
  string(TOLOWER "${variable}" name)
  string(REPLACE "_" "-" name "${name}")
  # Plain text replacement: the value must never be read as a pattern or a replacement.
  string(REGEX MATCH "\n\\.ds ${name} [^\n]*" definition "${page}")
  if(definition STREQUAL "")
    continue()
  endif()
  set(value "${${variable}}")
  if(KIND_${variable} STREQUAL "LIST")
    list(JOIN value ", " value)
  endif()
  roff_text("${value}" value)
  string(REPLACE "${definition}" "\n.ds ${name} \"${value}" page "${page}")
  list(APPEND replaced "${name}")
endforeach()
string(REGEX MATCHALL "\n\\.ds [^ \n]+" definitions "${page}")
foreach(definition IN LISTS definitions)
  string(REGEX REPLACE "^\n\\.ds " "" name "${definition}")
  if(NOT name IN_LIST replaced)
    message(FATAL_ERROR "${IN} defines the string ${name}, which names no build value")
  endif()
endforeach()
string(SUBSTRING "${page}" 1 -1 page)
file(WRITE "${OUT}" "${page}")

if(GZIP)
  # -n leaves out the name and time stamp, so the same page always gives the same bytes.
  execute_process(COMMAND "${GZIP}" -9 -n -f "${OUT}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "compressing ${OUT} failed")
  endif()
endif()
