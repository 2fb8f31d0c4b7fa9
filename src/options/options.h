// Constants fixed when the program is built (see the DYNAMICDNS_* CMake options).
// Each program links its own generated definitions, so the shipped program and the
// loopback test variant differ only here.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

namespace dynamicdns::options {

extern const std::string_view kConfigYaml;    // the embedded config.yaml, byte for byte
extern const std::string_view kSettingsPath;  // the settings file
extern const std::string_view kEchoUrl;       // full URL of the IP-echo request
// Further echo URLs, asked in order while the ones before gave no usable address.
extern const std::span<const std::string_view> kEchoFallbackUrls;
extern const std::string_view kIpProgram;  // absolute path of the ip utility
extern const std::string_view kCaFile;     // PEM bundle of trusted roots; empty: system roots
extern const std::string_view kTokenTag;   // six ASCII letters heading the request token
extern const std::string_view kVersion;    // the program's version
// The daemon's timing: the random part of each wait, in percent of the period (0 to 50), and
// the longest wait of its backoff from a failing registration service (0: no backoff).
extern const int kSpreadPercent;
extern const std::chrono::seconds kRetryCap;

}  // namespace dynamicdns::options
