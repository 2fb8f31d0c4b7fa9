# Writes the manual page with this build's values and compresses it as Debian does.
# Usage: cmake -DIN=<page> -DOUT=<page> [-DGZIP=<gzip>] -DSETTINGS_PATH=... -DIP_PROGRAM=...
#        -DECHO_URL=... -DVERSION=... -P manpage.cmake
#
# The page defines each build-dependent text once as a roff string (".ds name value" at its top);
# only those definitions are replaced, so the source stays a page that renders on its own.

function(roff_text value out)
  string(REPLACE "\\" "\\e" value "${value}")
  string(REPLACE "-" "\\-" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

file(READ "${IN}" page)
foreach(pair "settings-path;${SETTINGS_PATH}" "ip-program;${IP_PROGRAM}"
             "echo-url;${ECHO_URL}" "version;${VERSION}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  roff_text("${value}" value)
  string(REGEX REPLACE "\n\\.ds ${name} [^\n]*" "\n.ds ${name} \"${value}" page "${page}")
endforeach()
file(WRITE "${OUT}" "${page}")

if(GZIP)
  # -n leaves out the name and time stamp, so the same page always gives the same bytes.
  execute_process(COMMAND "${GZIP}" -9 -n -f "${OUT}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "compressing ${OUT} failed")
  endif()
endif()
