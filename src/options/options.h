// Constants fixed when the program is built (see the DYNAMICDNS_* CMake options).
// Each program links its own generated definitions, so the shipped program and the
// loopback test variant differ only here.
#pragma once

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
// The daemon also runs when the kernel tells of an address that could change what a run finds.
extern const bool kWatchAddresses;

}  // namespace dynamicdns::options
