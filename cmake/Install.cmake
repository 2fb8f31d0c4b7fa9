# Installation and the Debian package.
#
# `cmake --install <build> [--prefix <dir>]` places the program, its systemd unit, the bash, zsh
# and fish completion scripts and the manual page where a Debian system looks for them;
# `cpack -G DEB` (run in the build folder) turns the same tree into a package.

include(GNUInstallDirs)

set(DYNAMICDNS_SYSTEMD_UNIT_DIR "" CACHE STRING
    "Folder of the systemd unit (empty: systemd's own when installing to /usr, else <prefix>/lib/systemd/system)")
set(DYNAMICDNS_PACKAGE_MAINTAINER "dynamicdns maintainers <maintainers@dynamicdns.example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(_DYNAMICDNS_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(_DYNAMICDNS_GENERATED_DIR "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_DYNAMICDNS_GENERATED_DIR}")
# The default program's build values, which its manual page and systemd units show.
get_target_property(_dynamicdns_values dynamicdns DYNAMICDNS_VALUES)

# systemd reads packaged units from its own folder (/lib/systemd/system on Debian); that is only
# the right place when installing into /usr, so the choice is made at install time, when the
# prefix is known.
set(_dynamicdns_systemd_dir "")
if(PKG_CONFIG_FOUND)
  pkg_get_variable(_dynamicdns_systemd_dir systemd systemdsystemunitdir)
endif()

# cmake_path, unlike get_filename_component, takes a backslash for an ordinary character.
cmake_path(GET DYNAMICDNS_SETTINGS_PATH PARENT_PATH _dynamicdns_settings_dir)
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

# The page shows the build's own values (settings path, ip utility, echo URL, version); it is
# compressed as Debian installs manual pages.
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
          -DVALUES=${_dynamicdns_values} -P "${_DYNAMICDNS_PACKAGING_DIR}/manpage.cmake"
  DEPENDS "${_DYNAMICDNS_PACKAGING_DIR}/dynamicdns.1" "${_DYNAMICDNS_PACKAGING_DIR}/manpage.cmake"
          "${_dynamicdns_values}"
  COMMENT "Writing the manual page"
  VERBATIM)
install(FILES "${_dynamicdns_man_installed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# --- Debian documentation: copyright, changelog, lintian overrides ------------------------------

# The package carries a Debian revision, so its changelog is changelog.Debian.gz, compressed as
# Debian policy asks (gzip -9n).
set(DYNAMICDNS_DEB_RELEASE 1)
set(DYNAMICDNS_DEB_VERSION "${PROJECT_VERSION}-${DYNAMICDNS_DEB_RELEASE}")
set(_dynamicdns_changelog "${_DYNAMICDNS_GENERATED_DIR}/changelog.Debian")
configure_file("${_DYNAMICDNS_PACKAGING_DIR}/debian/changelog.in" "${_dynamicdns_changelog}" @ONLY)
add_custom_command(
  OUTPUT "${_dynamicdns_changelog}.gz"
  COMMAND "${DYNAMICDNS_GZIP}" -9 -n -f -k "${_dynamicdns_changelog}"
  DEPENDS "${_dynamicdns_changelog}"
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
install(FILES "${_DYNAMICDNS_PACKAGING_DIR}/debian/copyright" "${_dynamicdns_changelog}.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/dynamicdns")
install(FILES "${_DYNAMICDNS_PACKAGING_DIR}/debian/lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME dynamicdns)

add_custom_target(dynamicdns_install_files ALL
  DEPENDS ${_dynamicdns_completion_files} ${_dynamicdns_man_installed}
          "${_dynamicdns_changelog}.gz")

# --- systemd units -----------------------------------------------------------------------------

# ExecStart must name the installed program, so the units are written at install time, when the
# prefix (and, for the package, the packaging prefix) is known. They take the program's values
# from its values file, like the manual page, and the install folders from a second one.
set(_dynamicdns_unit_values "${_DYNAMICDNS_GENERATED_DIR}/unit-values.cmake")
dynamicdns_write_values("${_dynamicdns_unit_values}"
  PACKAGING_DIR _DYNAMICDNS_PACKAGING_DIR UNIT_OUT_DIR _DYNAMICDNS_GENERATED_DIR
  BINDIR CMAKE_INSTALL_BINDIR UNIT_DIR DYNAMICDNS_SYSTEMD_UNIT_DIR
  SYSTEMD_DIR _dynamicdns_systemd_dir)
dynamicdns_bracket(_dynamicdns_values_word "${_dynamicdns_values}")
dynamicdns_bracket(_dynamicdns_unit_values_word "${_dynamicdns_unit_values}")
dynamicdns_bracket(_dynamicdns_unit_script_word "${_DYNAMICDNS_PACKAGING_DIR}/unit.cmake")
install(CODE "
  block()
    include(${_dynamicdns_values_word})
    include(${_dynamicdns_unit_values_word})
    include(${_dynamicdns_unit_script_word})
  endblock()
")

# --- Debian package ----------------------------------------------------------------------------

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "dynamicdns")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${DYNAMICDNS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a host's dynamic DNS registration current")
# Lines of the description are kept under 80 columns, as Debian's tools ask.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "dynamicdns learns the host's public IPv4 address from an HTTPS IP-echo\n"
    "service and the global IPv6 address of one network interface from the ip\n"
    "utility, compares them with the addresses recorded in its settings file,\n"
    "and reports changes to a registration service. It runs once (update) or\n"
    "as a systemd service (daemon).")
# Installing into /usr inside a staging folder keeps ExecStart and the unit folder right.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "${DYNAMICDNS_PACKAGE_PREFIX}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${DYNAMICDNS_PACKAGE_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${DYNAMICDNS_DEB_RELEASE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DYNAMICDNS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "iproute2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${_DYNAMICDNS_PACKAGING_DIR}/debian/conffiles"
    "${_DYNAMICDNS_PACKAGING_DIR}/debian/postinst"
    "${_DYNAMICDNS_PACKAGING_DIR}/debian/prerm"
    "${_DYNAMICDNS_PACKAGING_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
