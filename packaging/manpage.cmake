# Writes the manual page with this build's values and compresses it as Debian does.
# Usage: cmake -DIN=<page> -DOUT=<page> [-DGZIP=<gzip>] -DVALUES=<values.cmake> -P manpage.cmake
# where the values file sets SETTINGS_PATH, IP_PROGRAM, ECHO_URL and VERSION.
#
# The page defines each build-dependent text once as a roff string (".ds name value" at its top);
# only those definitions are replaced, so the source stays a page that renders on its own.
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
foreach(name settings-path ip-program echo-url version)
  string(TOUPPER "${name}" variable)
  string(REPLACE "-" "_" variable "${variable}")
  roff_text("${${variable}}" value)
  # Plain text replacement: the value must never be read as a pattern or a replacement.
  string(REGEX MATCH "\n\\.ds ${name} [^\n]*" definition "${page}")
  if(definition STREQUAL "")
    message(FATAL_ERROR "${IN} defines no string ${name}")
  endif()
  string(REPLACE "${definition}" "\n.ds ${name} \"${value}" page "${page}")
endforeach()
file(WRITE "${OUT}" "${page}")

if(GZIP)
  # -n leaves out the name and time stamp, so the same page always gives the same bytes.
  execute_process(COMMAND "${GZIP}" -9 -n -f "${OUT}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "compressing ${OUT} failed")
  endif()
endif()
