# Install-time part of `cmake --install`: writes the systemd units for the prefix being installed
# to and installs them: dynamicdns.service (the daemon), and dynamicdns-refresh.service with its
# timer (a weekly forced update).
#
# Included after two values files (cmake/WriteValues.cmake): the program's build values
# (BUILD_VALUES, each NAME with its KIND_NAME, and VERSION), and the install folders:
# PACKAGING_DIR (the templates), UNIT_OUT_DIR (where the written units go before installation),
# BINDIR, UNIT_DIR (may be empty), SYSTEMD_DIR (systemd's own unit folder, may be empty).
# CMAKE_INSTALL_PREFIX is the prefix of this installation.
#
# A template names a build value as @DYNAMICDNS_<NAME>@, written as one word of the unit (a
# list: one word each), besides @DYNAMICDNS_PROGRAM@ (the installed program),
# @DYNAMICDNS_SETTINGS_DIR_WORD@ (the settings file's folder, which may be missing) and, in the
# refresh service, @DYNAMICDNS_SANDBOX@.

cmake_policy(VERSION 3.25)
set(bindir "${BINDIR}")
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

set(unitdir "${UNIT_DIR}")
if(unitdir STREQUAL "")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND IS_ABSOLUTE "${SYSTEMD_DIR}")
    set(unitdir "${SYSTEMD_DIR}")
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
# The environment file, where a packaged service is given its run-time values: /etc/default for
# an installation into /usr, as Debian has it, else below the prefix.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(defaults_dir "/etc/default")
else()
  set(defaults_dir "${CMAKE_INSTALL_PREFIX}/etc/default")
endif()
# EnvironmentFile= takes the rest of its line as one path, unquoted, with % specifiers expanded.
if(defaults_dir MATCHES "[\r\n]")
  message(FATAL_ERROR "cannot write the systemd unit: line break in \"${defaults_dir}\"")
endif()
string(REPLACE "%" "%%" DYNAMICDNS_ENVIRONMENT_FILE_WORD "-${defaults_dir}/dynamicdns")
cmake_path(GET SETTINGS_PATH PARENT_PATH settings_dir)
unit_word("-${settings_dir}" DYNAMICDNS_SETTINGS_DIR_WORD)

# Writes a template with every @NAME@ it holds filled in; a name that stands for nothing stops the
# installation, where configure_file would leave it empty.
function(write_unit template out)
  file(READ "${template}" text)
  string(REGEX MATCHALL "@[A-Za-z_][A-Za-z0-9_]*@" placeholders "${text}")
  list(REMOVE_DUPLICATES placeholders)
  foreach(placeholder IN LISTS placeholders)
    string(REGEX REPLACE "^@(.*)@$" "\\1" variable "${placeholder}")
    string(REGEX REPLACE "^DYNAMICDNS_" "" name "${variable}")
    if(name IN_LIST BUILD_VALUES OR name STREQUAL "VERSION")
      if(KIND_${name} STREQUAL "LIST")
        set(words "")
        foreach(item IN LISTS ${name})
          unit_word("${item}" word)
          list(APPEND words "${word}")
        endforeach()
        list(JOIN words " " ${variable})
      else()
        unit_word("${${name}}" ${variable})
      endif()
    elseif(NOT DEFINED ${variable})
      message(FATAL_ERROR "${template} names ${placeholder}, which stands for no value")
    endif()
  endforeach()
  configure_file("${template}" "${out}" @ONLY)
endfunction()

set(main "${UNIT_OUT_DIR}/dynamicdns.service")
write_unit("${PACKAGING_DIR}/dynamicdns.service.in" "${main}")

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
set(refresh "${UNIT_OUT_DIR}/dynamicdns-refresh.service")
write_unit("${PACKAGING_DIR}/dynamicdns-refresh.service.in" "${refresh}")

file(INSTALL DESTINATION "${unitdir}" TYPE FILE
     FILES "${main}" "${refresh}" "${PACKAGING_DIR}/dynamicdns-refresh.timer")

# The environment file: every value the program may be given at run time, commented out with
# this build's value, so that a user sees each switch and its default and changes one by taking
# away its #. Written from the table of build values, so no run-time value is left out.
set(defaults "# Run-time values of the dynamicdns service (see dynamicdns(1), OPTIONS).
# Each line below holds the value this build uses; remove the # before one to change it, then
# restart the service: systemctl restart dynamicdns
#
# For a fleet of many hosts that share one registration service, the README recommends
#   DYNAMICDNS_SPREAD_PERCENT=50
#   DYNAMICDNS_RETRY_CAP=900
")
foreach(name IN LISTS RUNTIME_VALUES)
  if(KIND_${name} STREQUAL "BOOL")
    set(value off)
    if(${name})
      set(value on)
    endif()
    set(what "on or off")
  elseif(KIND_${name} STREQUAL "TEXT")
    set(value "${${name}}")
    list(GET MATCHES_${name} 1 what)
  else()
    set(value "${${name}}")
    list(GET RANGE_${name} 0 least)
    list(GET RANGE_${name} 1 most)
    set(what "${least} to ${most}")
  endif()
  string(APPEND defaults "\n# ${HELP_${name}} (${what})\n#DYNAMICDNS_${name}=${value}\n")
endforeach()
file(WRITE "${UNIT_OUT_DIR}/dynamicdns.default" "${defaults}")
file(INSTALL DESTINATION "${defaults_dir}" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
     WORLD_READ FILES "${UNIT_OUT_DIR}/dynamicdns.default" RENAME dynamicdns)
