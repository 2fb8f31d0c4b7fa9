// Replacing a file's content so that a crash leaves either the old or the new content.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/setting_file.h"

namespace dynamicdns::model {

struct ReplaceResult {
  bool replaced = false;           // the file now holds the new content
  std::string error;               // what failed and why; may be set even when replaced
  std::vector<std::string> notes;  // what went less well than it should though the file was saved
};

// The content to write, or why there is none.
struct Composed {
  std::optional<std::string> content;  // nullopt: the write is given up, see error
  std::string error;
};

// Produces the content to write once the writer holds the lock.
using Compose = std::function<Composed()>;

// Replaces the file at place. Writers that rename take turns on a lock file beside it
// (".<name>.lock", kept), and every writer also locks the file itself, which is what keeps this
// writer and the in-place one below apart. The content goes to a temporary file (".<name>.tmp",
// created afresh, never opened when something is already there; a leftover regular file is
// removed under the lock), which is synced, renamed over the file and followed by a sync of the
// folder. The old file's permission bits, owner and group carry over (a note says which could
// not); a new file gets 0600. Where the folder refuses the temporary file, the file is rewritten
// in place (RewriteInPlace). On failure the old file is left untouched.
ReplaceResult ReplaceFile(const Place& place, const Compose& compose);

// The fallback ReplaceFile takes when the folder refuses the temporary file (why says how, and is
// the error when the file itself cannot be written either). Under the file's lock, room for the
// new content is reserved first, then the content is written from the start and the file cut to
// its length, so that running out of space leaves the old content whole; content the file holds
// already is not written again. SIGTERM, SIGINT and SIGHUP are held from the reserving to the
// sync, so that a stop never leaves the file torn; a write that fails puts the old content and
// length back. A note reports the rewrite as not atomic: a crash part way through can still
// leave the file torn.
ReplaceResult RewriteInPlace(const Place& place, const Compose& compose, const std::string& why);

// The same for a path, links resolved, with fixed content.
ReplaceResult ReplaceFile(const std::string& path, std::string_view content);

}  // namespace dynamicdns::model
