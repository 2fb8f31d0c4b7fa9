# Install-time part of `cmake --install`: writes the systemd unit for the prefix being installed
# to and installs it.
#
# Set by the caller: DYNAMICDNS_UNIT_TEMPLATE, DYNAMICDNS_UNIT_OUT, DYNAMICDNS_BINDIR,
# DYNAMICDNS_SETTINGS_DIR, DYNAMICDNS_UNIT_DIR (may be empty), DYNAMICDNS_SYSTEMD_DIR (systemd's
# own unit folder, may be empty). CMAKE_INSTALL_PREFIX is the prefix of this installation.

set(bindir "${DYNAMICDNS_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${CMAKE_INSTALL_PREFIX}/${bindir}")
endif()

# A unit file splits words at white space, reads quotes and backslashes, and expands %
# specifiers: a path is written as one word that systemd reads back as it is. (ExecStart expands
# $ only in the arguments, never in the program's path.)
function(unit_word path out)
  if(path MATCHES "[\r\n]")
    message(FATAL_ERROR "cannot write the systemd unit: line break in \"${path}\"")
  endif()
  string(REPLACE "%" "%%" word "${path}")
  string(FIND "${word}" "\\" backslash)
  if(NOT backslash EQUAL -1 OR word MATCHES "[ \t\"';]")
    string(REPLACE "\\" "\\\\" word "${word}")
    string(REPLACE "\"" "\\\"" word "${word}")
    set(word "\"${word}\"")
  endif()
  set(${out} "${word}" PARENT_SCOPE)
endfunction()

set(unitdir "${DYNAMICDNS_UNIT_DIR}")
if(unitdir STREQUAL "")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND IS_ABSOLUTE "${DYNAMICDNS_SYSTEMD_DIR}")
    set(unitdir "${DYNAMICDNS_SYSTEMD_DIR}")
  else()
    set(unitdir "lib/systemd/system")
  endif()
endif()
if(NOT IS_ABSOLUTE "${unitdir}")
  set(unitdir "${CMAKE_INSTALL_PREFIX}/${unitdir}")
endif()

unit_word("${bindir}/dynamicdns" DYNAMICDNS_PROGRAM)
unit_word("-${DYNAMICDNS_SETTINGS_DIR}" DYNAMICDNS_SETTINGS_DIR_WORD)
configure_file("${DYNAMICDNS_UNIT_TEMPLATE}" "${DYNAMICDNS_UNIT_OUT}" @ONLY)
file(INSTALL DESTINATION "${unitdir}" TYPE FILE RENAME dynamicdns.service
     FILES "${DYNAMICDNS_UNIT_OUT}")
