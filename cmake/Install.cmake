# Installation and the Debian package.
#
# `cmake --install <build> [--prefix <dir>]` places the program, its systemd unit, the bash, zsh
# and fish completion scripts and the manual page where a Debian system looks for them;
# `cpack -G DEB` (run in the build folder) turns the same tree into a package.

include(GNUInstallDirs)

set(DYNAMICDNS_SYSTEMD_UNIT_DIR "" CACHE STRING
    "Folder of the systemd unit (empty: systemd's own when installing to /usr, else <prefix>/lib/systemd/system)")
set(DYNAMICDNS_PACKAGE_MAINTAINER "dynamicdns maintainers <root@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(_DYNAMICDNS_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(_DYNAMICDNS_GENERATED_DIR "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_DYNAMICDNS_GENERATED_DIR}")

# systemd reads packaged units from its own folder (/lib/systemd/system on Debian); that is only
# the right place when installing into /usr, so the choice is made at install time, when the
# prefix is known.
set(_dynamicdns_systemd_dir "")
if(PKG_CONFIG_FOUND)
  pkg_get_variable(_dynamicdns_systemd_dir systemd systemdsystemunitdir)
endif()

get_filename_component(_dynamicdns_settings_dir "${DYNAMICDNS_SETTINGS_PATH}" DIRECTORY)
if(NOT IS_ABSOLUTE "${_dynamicdns_settings_dir}")
  message(FATAL_ERROR
    "DYNAMICDNS_SETTINGS_PATH must be an absolute path, got \"${DYNAMICDNS_SETTINGS_PATH}\"")
endif()

# --- The program -------------------------------------------------------------------------------

install(TARGETS dynamicdns RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS dynamicdns-net LIBRARY DESTINATION "${DYNAMICDNS_NET_MODULE_SUBDIR}")

# --- Completion scripts, written by the built program ------------------------------------------

set(_dynamicdns_completion_files)
foreach(shell bash zsh fish)
  set(out "${_DYNAMICDNS_GENERATED_DIR}/completion.${shell}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DPROGRAM=$<TARGET_FILE:dynamicdns> -DSHELL=${shell} -DOUT=${out}
            -P "${_DYNAMICDNS_PACKAGING_DIR}/completion.cmake"
    DEPENDS dynamicdns "${_DYNAMICDNS_PACKAGING_DIR}/completion.cmake"
    COMMENT "Writing the ${shell} completion script"
    VERBATIM)
  list(APPEND _dynamicdns_completion_files "${out}")
endforeach()

install(FILES "${_DYNAMICDNS_GENERATED_DIR}/completion.bash"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME dynamicdns)
install(FILES "${_DYNAMICDNS_GENERATED_DIR}/completion.zsh"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions" RENAME _dynamicdns)
install(FILES "${_DYNAMICDNS_GENERATED_DIR}/completion.fish"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d" RENAME dynamicdns.fish)

# --- Manual page -------------------------------------------------------------------------------

# The page names the build's own settings path, ip utility and echo URL; it is compressed as
# Debian installs manual pages.
find_program(DYNAMICDNS_GZIP gzip)
set(_dynamicdns_man_page "${_DYNAMICDNS_GENERATED_DIR}/dynamicdns.1")
set(_dynamicdns_man_installed "${_dynamicdns_man_page}")
if(DYNAMICDNS_GZIP)
  set(_dynamicdns_man_installed "${_dynamicdns_man_page}.gz")
endif()
add_custom_command(
  OUTPUT ${_dynamicdns_man_installed}
  COMMAND "${CMAKE_COMMAND}" -DIN=${_DYNAMICDNS_PACKAGING_DIR}/dynamicdns.1
          -DOUT=${_dynamicdns_man_page} -DGZIP=${DYNAMICDNS_GZIP}
          "-DSETTINGS_PATH=${DYNAMICDNS_SETTINGS_PATH}" "-DIP_PROGRAM=${DYNAMICDNS_IP_PROGRAM}"
          "-DECHO_URL=${DYNAMICDNS_ECHO_URL}" "-DVERSION=${PROJECT_VERSION}"
          -P "${_DYNAMICDNS_PACKAGING_DIR}/manpage.cmake"
  DEPENDS "${_DYNAMICDNS_PACKAGING_DIR}/dynamicdns.1" "${_DYNAMICDNS_PACKAGING_DIR}/manpage.cmake"
  COMMENT "Writing the manual page"
  VERBATIM)
install(FILES "${_dynamicdns_man_installed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

add_custom_target(dynamicdns_install_files ALL
  DEPENDS ${_dynamicdns_completion_files} ${_dynamicdns_man_installed})

# --- systemd unit ------------------------------------------------------------------------------

# ExecStart must name the installed program, so the unit is written at install time, when the
# prefix (and, for the package, the packaging prefix) is known.
install(CODE "
  set(DYNAMICDNS_UNIT_TEMPLATE [==[${_DYNAMICDNS_PACKAGING_DIR}/dynamicdns.service.in]==])
  set(DYNAMICDNS_UNIT_OUT [==[${_DYNAMICDNS_GENERATED_DIR}/dynamicdns.service]==])
  set(DYNAMICDNS_BINDIR [==[${CMAKE_INSTALL_BINDIR}]==])
  set(DYNAMICDNS_SETTINGS_DIR [==[${_dynamicdns_settings_dir}]==])
  set(DYNAMICDNS_UNIT_DIR [==[${DYNAMICDNS_SYSTEMD_UNIT_DIR}]==])
  set(DYNAMICDNS_SYSTEMD_DIR [==[${_dynamicdns_systemd_dir}]==])
  include([==[${_DYNAMICDNS_PACKAGING_DIR}/unit.cmake]==])
")

# --- Debian package ----------------------------------------------------------------------------

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "dynamicdns")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${DYNAMICDNS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a host's dynamic DNS registration current")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "dynamicdns learns the host's public IPv4 address from an HTTPS IP-echo service and the "
    "global IPv6 address of one network interface from the ip utility, compares them with the "
    "addresses recorded in its settings file, and reports changes to a registration service. "
    "It runs once (update) or as a systemd service (daemon).")
# Installing into /usr inside a staging folder keeps ExecStart and the unit folder right.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DYNAMICDNS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "iproute2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${_DYNAMICDNS_PACKAGING_DIR}/debian/postinst"
    "${_DYNAMICDNS_PACKAGING_DIR}/debian/prerm"
    "${_DYNAMICDNS_PACKAGING_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
