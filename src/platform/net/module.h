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

// Loads the module once per process from the first of FindPlaces() that exists; every later
// call returns the first call's answer.
const Loaded& Load();

struct Places {
  std::vector<std::string> candidates;  // looked at in this order
  std::string missing;                  // named when none of them exists
};

// Where the module is looked for, in order: in the executable's build tree (which keeps the
// module in <build>/<libdir>/dynamicdns), beside the executable as installed (any prefix), then
// where the package installs it, for when the executable's own path cannot be read. The places
// found from the executable come first so that a program takes the module built or installed
// with it: a build tree's program never looks beside the build tree (a folder that any account
// may make when the tree sits in the temporary folder) while the tree has its own, and neither
// it nor a tree installed under another prefix loads another build's module from the package's
// place. A missing module is reported where an installed program keeps it. No environment
// variable is read.
Places FindPlaces();

// Loads the module from the first of the candidates that exists (no caching), and only when no
// account but root and the one running the program can change it or a folder on its path
// (CheckTrust); a module that another account can change is refused, and none of its code runs.
Loaded LoadFrom(const Places& places);

}  // namespace dynamicdns::net
