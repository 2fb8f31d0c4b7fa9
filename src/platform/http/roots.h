// Where HTTPS finds the system's trusted roots when the build names no CA file.
#pragma once

#include <curl/curl.h>

#include <string>

namespace dynamicdns::http {

// libcurl's built-in folder of system roots (the one its default bundle is made from) when it
// holds roots named by subject hash; empty when there is no such folder.
std::string SystemRootsDirectory(CURL* easy);

// True when directory holds at least one entry named like a hashed root ("1a2b3c4d.0").
bool HasHashedRoots(const std::string& directory);

}  // namespace dynamicdns::http
