// Where the settings file lives, found once per run, and reading it safely.
//
// Symbolic links at the file's path are resolved once; the folder that holds the file is then
// kept open, and every later read and write goes through that folder's descriptor, so a link
// swapped during the run cannot send the write to another file.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/fd/fd.h"

namespace dynamicdns::model {

// The largest settings file read; a larger one is treated as malformed.
constexpr std::size_t kMaxSettingSize = 1 << 20;

struct Place {
  fd::Fd folder;            // the folder that holds the file, links resolved
  std::string folder_path;  // for messages
  std::string name;         // the file's name in the folder

  std::string Path() const { return folder_path + "/" + name; }
};

// Where a path leads, or why it leads nowhere.
struct FoundPlace {
  std::optional<Place> place;  // nullopt: see error
  bool missing = false;        // the folder that would hold the file does not exist (ENOENT)
  std::string error;           // no place: what failed and why, "<what> <path>: <reason>"
};

// Resolves links at path and opens the folder.
FoundPlace FindPlace(const std::string& path);

struct OpenFile {
  enum class Status { Opened, Missing, NotRegular, Failed };
  Status status = Status::Missing;
  fd::Fd fd;          // Status::Opened
  struct stat st {};  // Status::Opened and Status::NotRegular: what is at the name
  std::string error;  // Status::Failed: what and why
};

// Opens the file at place with flags, but only if it is a regular file: the kind of what is at
// the name is looked at through a descriptor that opens nothing (O_PATH), never following a
// link, and only a regular file is then opened, through that descriptor. Opening a FIFO or a
// device can have effects of its own, which this never causes.
OpenFile OpenRegular(const Place& place, int flags);

struct FileContent {
  enum class Status { Read, Missing, Unreadable, TooLarge };
  Status status = Status::Missing;
  std::string content;  // Status::Read
  std::string error;    // Status::Unreadable and Status::TooLarge: what and why
};

// Reads the file without blocking and without following a link; only a regular file of at most
// limit bytes is read.
FileContent ReadAt(const Place& place, std::size_t limit = kMaxSettingSize);

// What a failed call did and why, as "<what> <path>: <strerror(error)>".
std::string Reason(const std::string& what, const std::string& path, int error);

// The same for a path where something other than a regular file was found:
// "<what> <path>: not a regular file".
std::string NotRegular(const std::string& what, const std::string& path);

}  // namespace dynamicdns::model
