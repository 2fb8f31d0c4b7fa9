// Whether a file is one that only root and this process's own account can have put in place: no
// other account can change the file, or any folder passed on the way to it, symbolic links
// followed. The module loader asks before the dynamic loader runs any of a library's code.
#pragma once

#include <sys/types.h>

#include <string>

namespace dynamicdns::net {

struct Trust {
  enum class Kind { kMissing, kRefused, kTrusted };
  Kind kind = Kind::kMissing;
  std::string path;   // kTrusted: the file's path with every link resolved, to open it by
  std::string error;  // kRefused: "<path> is owned by another account", "<path> is writable by
                      // other accounts" or "<path> is not a regular file"
};

// Follows the absolute path from "/" one name at a time, as the kernel resolves it, holding each
// folder open so that the folder checked is the folder passed. Every folder and the file must
// belong to root or to `self` and be writable by no one else; a folder of root's with the sticky
// bit (the temporary folder) may be writable by all, since others can add names to it but not
// take or replace root's. kMissing when the path cannot be followed to its end (a missing name,
// no permission to search a folder, a loop of links) or is not absolute; otherwise kRefused names
// the first thing on the way that fails.
Trust CheckTrust(const std::string& path, uid_t self);

}  // namespace dynamicdns::net
