// Replacing a file's content so that a crash leaves either the old or the new content.
#pragma once

#include <string>
#include <string_view>

namespace dynamicdns::model {

struct ReplaceResult {
  bool replaced = false;  // the path now holds the new content
  std::string error;      // what failed and why; may be set even when replaced
};

// Writes content to a temporary file in the same directory (".<name>.tmp", locked while in use,
// so a crash leaves at most that one file, which the next write reclaims), syncs it, renames it
// over the file at path and syncs the directory. A write finding another one at work fails. The old
// file's permission bits (and owner and group, where the process may set them) carry over; a new
// file gets 0600. When path is a symbolic link, the file it points to is replaced and the link
// stays. On failure the temporary file is removed and the old file is left untouched.
ReplaceResult ReplaceFile(const std::string& path, std::string_view content);

}  // namespace dynamicdns::model
