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

# A unit file splits words at white space and reads quotes, backslashes and % specially.
foreach(path "${bindir}" "${DYNAMICDNS_SETTINGS_DIR}")
  if(path MATCHES "[ \t\n\"'\\\\%;]")
    message(FATAL_ERROR "cannot write the systemd unit: unsupported character in \"${path}\"")
  endif()
endforeach()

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

set(DYNAMICDNS_PROGRAM "${bindir}/dynamicdns")
configure_file("${DYNAMICDNS_UNIT_TEMPLATE}" "${DYNAMICDNS_UNIT_OUT}" @ONLY)
file(INSTALL DESTINATION "${unitdir}" TYPE FILE RENAME dynamicdns.service
     FILES "${DYNAMICDNS_UNIT_OUT}")
