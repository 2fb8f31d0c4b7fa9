# Install-time part of `cmake --install`: writes the systemd units for the prefix being installed
# to and installs them: dynamicdns.service (the daemon), and dynamicdns-refresh.service with its
# timer (a weekly forced update).
#
# Set by the caller: DYNAMICDNS_PACKAGING_DIR (the templates), DYNAMICDNS_UNIT_OUT_DIR (where the
# written units go before installation), DYNAMICDNS_BINDIR, DYNAMICDNS_SETTINGS_DIR,
# DYNAMICDNS_UNIT_DIR (may be empty), DYNAMICDNS_SYSTEMD_DIR (systemd's own unit folder, may be
# empty). CMAKE_INSTALL_PREFIX is the prefix of this installation.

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

# systemd refuses to run a program whose path holds a quote or a backslash.
if(bindir MATCHES "[\"']" OR bindir MATCHES "[\\]")
  message(FATAL_ERROR "systemd cannot run a program below \"${bindir}\": quote or backslash")
endif()
unit_word("${bindir}/dynamicdns" DYNAMICDNS_PROGRAM)
unit_word("-${DYNAMICDNS_SETTINGS_DIR}" DYNAMICDNS_SETTINGS_DIR_WORD)

set(main "${DYNAMICDNS_UNIT_OUT_DIR}/dynamicdns.service")
configure_file("${DYNAMICDNS_PACKAGING_DIR}/dynamicdns.service.in" "${main}" @ONLY)

# The refresh service runs in the daemon's sandbox: its lines are taken from the daemon's unit,
# from the first sandbox setting up to its [Install] section, so the two never drift apart.
file(READ "${main}" unit)
string(FIND "${unit}" "\n# The program reads its settings" begin)
string(FIND "${unit}" "\n[Install]" end)
if(begin EQUAL -1 OR end EQUAL -1)
  message(FATAL_ERROR "cannot find the sandbox settings in ${main}")
endif()
math(EXPR begin "${begin} + 1")
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${unit}" ${begin} ${length} DYNAMICDNS_SANDBOX)
string(REGEX REPLACE "\n+$" "" DYNAMICDNS_SANDBOX "${DYNAMICDNS_SANDBOX}")
set(refresh "${DYNAMICDNS_UNIT_OUT_DIR}/dynamicdns-refresh.service")
configure_file("${DYNAMICDNS_PACKAGING_DIR}/dynamicdns-refresh.service.in" "${refresh}" @ONLY)

file(INSTALL DESTINATION "${unitdir}" TYPE FILE
     FILES "${main}" "${refresh}" "${DYNAMICDNS_PACKAGING_DIR}/dynamicdns-refresh.timer")
