// The network module (the HTTP client on libcurl and the MD5 digest on OpenSSL), loaded on first
// use. The program itself links neither library, so a process that sends nothing (`version`,
// help, completion, a command-line error, a run that stops at a missing setting) never maps them.
#pragma once

#include <string>
#include <vector>

#include "platform/net/abi.h"

namespace dynamicdns::net {

struct Loaded {
  const dynamicdns_net_v1* module = nullptr;  // null: see error
  std::string error;                          // "cannot load the network module <path>: <reason>"
};

// Loads the module once per process from the first of Candidates() that exists; every later
// call returns the first call's answer.
const Loaded& Load();

// Where the module is looked for, in order: beside the executable as installed (any prefix),
// beside it as built (the build tree keeps the module in <build>/<libdir>/dynamicdns), then where
// the package installs it, for when the executable's own path cannot be read. The places found
// from the executable come first so that a program takes the module built or installed with it:
// a build tree's program on a host where the package is installed, or a tree installed under
// another prefix, never loads another build's module from the package's place. No environment
// variable is read.
std::vector<std::string> Candidates();

// Loads the module from the first of candidates that exists (no caching). When none exists the
// error names the first.
Loaded LoadFrom(const std::vector<std::string>& candidates);

}  // namespace dynamicdns::net
