# The values of the loopback test variant, which the tests, the benchmark, the demo and the fuzz
# targets build: every outside service is a stand-in on 127.0.0.1 and every file lives below one
# folder of the build tree. Every build value is named here (a program given no value for one is
# not configured), so that no test program takes a value of the shipped program.
set(DYNAMICDNS_LOOPBACK_DIR "${CMAKE_BINARY_DIR}/loopback"
    CACHE PATH "Folder of the loopback test variant's settings file, CA file and fake ip")
set(DYNAMICDNS_LOOPBACK_ECHO_PORT 47443 CACHE STRING "Port of the loopback HTTPS echo service")
set(DYNAMICDNS_LOOPBACK_REGISTRY_PORT 47090 CACHE STRING "Port of the loopback registration service")
set(DYNAMICDNS_LOOPBACK_FALLBACK_PORT 47444 CACHE STRING
    "Port of the first loopback fallback echo service (the second one takes the next port)")
set(_loopback_yaml "${PROJECT_BINARY_DIR}/tests/loopback-config.yaml")
file(CONFIGURE OUTPUT "${_loopback_yaml}" CONTENT
"
server:
  baseUrl: \"http://127.0.0.1:${DYNAMICDNS_LOOPBACK_REGISTRY_PORT}\"
")
set(DYNAMICDNS_LOOPBACK_VALUES
  CONFIG_YAML "${_loopback_yaml}"
  SETTINGS_PATH "${DYNAMICDNS_LOOPBACK_DIR}/setting.json"
  ECHO_URL "https://127.0.0.1:${DYNAMICDNS_LOOPBACK_ECHO_PORT}/ip"
  ECHO_FALLBACK_URLS
  IP_PROGRAM "${DYNAMICDNS_LOOPBACK_DIR}/ip"
  CA_FILE "${DYNAMICDNS_LOOPBACK_DIR}/ca.pem"
  TOKEN_TAG "${DYNAMICDNS_TOKEN_TAG}"
  SPREAD_PERCENT 0
  RETRY_CAP 0
  WATCH_ADDRESSES OFF
  IPV6_CHOICE mngtmpaddr
  IPV4_SOURCE echo)
