# The network module: the HTTP client (libcurl) and the MD5 digest (OpenSSL) as a private shared
# object that the program loads with dlopen on first use (src/platform/net/). The program links
# neither library, so a process that sends nothing never maps them, and a daemon whose runs
# happen in short-lived children gives their memory back between runs.
#
# Sets DYNAMICDNS_NET_MODULE_SOURCES (built into the module only, left out of dynamicdns_core).

include(GNUInstallDirs)

set(_net_src "${PROJECT_SOURCE_DIR}/src")
set(DYNAMICDNS_NET_MODULE_SOURCES
    "${_net_src}/platform/http/http.cpp"
    "${_net_src}/platform/http/exchange.cpp"
    "${_net_src}/platform/http/handles.cpp"
    "${_net_src}/platform/http/roots.cpp"
    "${_net_src}/platform/http/url.cpp"
    "${_net_src}/platform/net/entry.cpp")

set(DYNAMICDNS_NET_MODULE_NAME "dynamicdns-net.so")
set(DYNAMICDNS_NET_MODULE_SUBDIR "${CMAKE_INSTALL_LIBDIR}/dynamicdns")
# The build tree keeps the module where an installation would put it relative to a program one
# folder down (build/tests/...), and the program finds it from its own path either way.
set(DYNAMICDNS_NET_MODULE_BUILD_DIR "${PROJECT_BINARY_DIR}/${DYNAMICDNS_NET_MODULE_SUBDIR}")
file(RELATIVE_PATH _net_from_bindir "/root/${CMAKE_INSTALL_BINDIR}"
     "/root/${DYNAMICDNS_NET_MODULE_SUBDIR}/${DYNAMICDNS_NET_MODULE_NAME}")
# The program finds its module from its own path, wherever it is installed; the one absolute place
# it knows, for when that path cannot be read, is where the Debian package (cmake/Install.cmake)
# puts the module. The prefix given at configure time is not it: `cmake --install --prefix` and
# cpack choose their own, and a packaged program must never look outside its package.
set(DYNAMICDNS_PACKAGE_PREFIX "/usr")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(_net_installed "${CMAKE_INSTALL_LIBDIR}/dynamicdns/${DYNAMICDNS_NET_MODULE_NAME}")
else()
  set(_net_installed
      "${DYNAMICDNS_PACKAGE_PREFIX}/${DYNAMICDNS_NET_MODULE_SUBDIR}/${DYNAMICDNS_NET_MODULE_NAME}")
endif()
set_source_files_properties("${_net_src}/platform/net/module.cpp" PROPERTIES COMPILE_DEFINITIONS
  "DYNAMICDNS_NET_MODULE_FROM_BINDIR=\"${_net_from_bindir}\";DYNAMICDNS_NET_MODULE_IN_BUILD=\"${DYNAMICDNS_NET_MODULE_SUBDIR}/${DYNAMICDNS_NET_MODULE_NAME}\";DYNAMICDNS_NET_MODULE_INSTALLED=\"${_net_installed}\"")

# dynamicdns_add_net_module(): the module target, dynamicdns-net.
function(dynamicdns_add_net_module)
  add_library(dynamicdns-net MODULE ${DYNAMICDNS_NET_MODULE_SOURCES}
                                    "${_net_src}/platform/http/proxy.cpp"
                                    "${_net_src}/platform/text/text.cpp")
  set_target_properties(dynamicdns-net PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME "dynamicdns-net"
    LIBRARY_OUTPUT_DIRECTORY "${DYNAMICDNS_NET_MODULE_BUILD_DIR}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(dynamicdns-net PRIVATE "${_net_src}")
  target_compile_options(dynamicdns-net PRIVATE ${DYNAMICDNS_WARNINGS})
  target_link_libraries(dynamicdns-net PRIVATE PkgConfig::CURL OpenSSL::Crypto)
  if(DYNAMICDNS_PROGRAM_LINK_OPTIONS)
    # Its own copy of the C++ runtime, kept private: only the entry symbol is exported, so the
    # program's runtime and the module's never meet.
    target_link_options(dynamicdns-net PRIVATE ${DYNAMICDNS_PROGRAM_LINK_OPTIONS}
                        LINKER:--exclude-libs,ALL)
  endif()
endfunction()
