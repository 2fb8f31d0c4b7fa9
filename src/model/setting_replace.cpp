#include "model/setting_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/fd/fd.h"
#include "platform/proc/signals.h"

namespace dynamicdns::model {
namespace {

// How long a writer waits for another to finish before it gives up.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

// Errors that say the folder may not be written, while the file in it still might.
bool FolderRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

bool IsRegular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  errno = EINVAL;
  return false;
}

// Takes an exclusive lock on fd, waiting until deadline for another writer to finish.
bool LockUntil(int fd, std::chrono::steady_clock::time_point deadline) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockPoll);
  }
  return true;
}

bool LockWithin(int fd) { return LockUntil(fd, std::chrono::steady_clock::now() + kLockWait); }

// The file at the name, locked, or why the lock was not had.
struct Locked {
  OpenFile file;      // what was found at the name (locked when opened), unless error is set
  std::string error;  // "lock <path>: <reason>"
};

// Opens the regular file at place with flags (see OpenRegular) and locks it, waiting a bounded
// time for another writer. Both ways of writing lock the file itself, the in-place one because
// a folder it may not write may have no lock file. The lock must be on the file at the name
// now: one that a writer renamed away while this one waited is given up for the new one.
Locked LockCurrent(const Place& place, int flags) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  Locked locked;
  for (;;) {
    locked.file = OpenRegular(place, flags);
    if (locked.file.status != OpenFile::Status::Opened) return locked;
    if (!LockUntil(locked.file.fd.Get(), deadline)) {
      locked.error = Reason("lock", place.Path(), errno);
      return locked;
    }
    struct stat now {};
    if (::fstatat(place.folder.Get(), place.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == locked.file.st.st_dev && now.st_ino == locked.file.st.st_ino) {
      return locked;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      locked.error = Reason("lock", place.Path(), EWOULDBLOCK);
      return locked;
    }
  }
}

// Makes sure the file has room for size bytes from its start, so that writing them cannot run
// out of space. A failure leaves the content as it was: the file is cut back to its old length
// should the attempt have grown it.
bool Reserve(int fd, std::size_t size) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return false;
  int result;
  do {
    result = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  const int error = errno;
  struct stat after {};
  if (::fstat(fd, &after) == 0 && after.st_size > before.st_size) {
    (void)!::ftruncate(fd, before.st_size);
  }
  errno = error;
  return false;
}

// A temporary file that is removed unless it was renamed into place.
struct TempFile {
  const Place& place;
  std::string name;
  fd::Fd fd;
  bool renamed = false;

  TempFile(const Place& place, std::string name) : place(place), name(std::move(name)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd && !renamed) ::unlinkat(place.folder.Get(), name.c_str(), 0);
  }
};

// Creates the temporary file; never opens what is already there. The name is fixed so that a
// write cut short by a crash leaves at most this one file, which the next writer holding the
// lock removes, provided it is a regular file.
bool CreateTemp(TempFile& temp, bool locked) {
  const int folder = temp.place.folder.Get();
  for (int attempt = 0; attempt < 2; ++attempt) {
    temp.fd.Reset(::openat(folder, temp.name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (temp.fd) return true;
    if (errno != EEXIST || !locked) return false;
    struct stat st {};
    if (::fstatat(folder, temp.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return false;
    }
    if (!S_ISREG(st.st_mode) || ::unlinkat(folder, temp.name.c_str(), 0) != 0) {
      errno = EEXIST;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

// Gives the temporary file the old file's permission bits, owner and group, noting what could
// not be kept. The mode goes first, while the file is still ours: setting the mode of a file
// given away would take one more privilege (CAP_FOWNER) than replacing the file needs. A
// settings file has no use for set-user-ID or set-group-ID bits, which the change of owner clears.
void CopyAttributes(const TempFile& temp, const struct stat& old, ReplaceResult& result) {
  const std::string path = temp.place.Path();
  if (::fchmod(temp.fd.Get(), old.st_mode & 07777) != 0) {
    result.notes.push_back(Reason("mode not kept: chmod", path, errno));
  }
  if (::fchown(temp.fd.Get(), old.st_uid, old.st_gid) != 0) {
    result.notes.push_back(Reason("owner and group not kept: chown", path, errno));
  }
}

}  // namespace

ReplaceResult RewriteInPlace(const Place& place, const Compose& compose, const std::string& why) {
  ReplaceResult result;
  const std::string path = place.Path();
  Locked locked = LockCurrent(place, O_WRONLY | O_NONBLOCK);
  if (!locked.error.empty()) {
    result.error = std::move(locked.error);
    return result;
  }
  OpenFile& file = locked.file;
  if (file.status != OpenFile::Status::Opened) {
    result.error = why;
    return result;
  }
  Composed composed = compose();
  if (!composed.content) {
    result.error = std::move(composed.error);
    return result;
  }
  const std::string& content = *composed.content;
  const FileContent now = ReadAt(place);
  if (now.status == FileContent::Status::Read && now.content == content) {
    // The file holds the content already; rewriting it would only put it at risk.
    result.replaced = true;
    return result;
  }
  // Reserving, writing, cutting and syncing go together: a signal that asks the process to end
  // takes effect once the file holds one whole content again, the new or the old.
  const proc::SignalsHeld held(proc::kEndingSignals);
  // With the room reserved first, the writing cannot run out of space half way, and cutting the
  // file to the new length only ever shortens it.
  if (!content.empty() && !Reserve(file.fd.Get(), content.size())) {
    result.error = Reason("reserve space for", path, errno);
    return result;
  }
  if (!fd::WriteAllAt(file.fd.Get(), content, 0) ||
      ::ftruncate(file.fd.Get(), static_cast<off_t>(content.size())) != 0 ||
      ::fsync(file.fd.Get()) != 0) {
    result.error = Reason("write", path, errno);
    // The old bytes are in hand: put them back, so that a write that failed part way (an I/O
    // error, no space on a copy-on-write file system) leaves neither the new content's start
    // nor the reserved zero bytes behind. Without them, the old length at least.
    if (now.status == FileContent::Status::Read) {
      (void)fd::WriteAllAt(file.fd.Get(), now.content, 0);
      (void)!::ftruncate(file.fd.Get(), static_cast<off_t>(now.content.size()));
    } else {
      (void)!::ftruncate(file.fd.Get(), file.st.st_size);
    }
    (void)::fsync(file.fd.Get());
    return result;
  }
  result.replaced = true;
  result.notes.push_back("rewritten in place, not atomically: " + why);
  return result;
}

ReplaceResult ReplaceFile(const Place& place, const Compose& compose) {
  ReplaceResult result;
  const int folder = place.folder.Get();

  // The lock file is created 0600 and never followed, so another account can neither hold the
  // lock nor redirect it. It orders the writers that rename; a folder that may not be written
  // may have none, which is why every writer locks the file itself as well (LockCurrent), always
  // after the lock file.
  const std::string lock_name = "." + place.name + ".lock";
  const std::string lock_path = place.folder_path + "/" + lock_name;
  fd::Fd lock(::openat(folder, lock_name.c_str(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!lock && !FolderRefused(errno)) {
    result.error = Reason("lock", lock_path, errno);
    return result;
  }
  if (lock && !IsRegular(lock.Get())) {
    result.error = NotRegular("lock", lock_path);
    return result;
  }
  if (lock && !LockWithin(lock.Get())) {
    result.error = Reason("lock", lock_path, errno);
    return result;
  }

  TempFile temp(place, "." + place.name + ".tmp");
  if (!CreateTemp(temp, lock.Valid())) {
    const int error = errno;
    const std::string why =
        Reason("create temporary file", place.folder_path + "/" + temp.name, error);
    if (FolderRefused(error)) return RewriteInPlace(place, compose, why);
    result.error = why;
    return result;
  }
  // Held until the new file is in place, so that an in-place writer waits for it.
  Locked locked = LockCurrent(place, O_RDONLY | O_NONBLOCK);
  if (!locked.error.empty()) {
    result.error = std::move(locked.error);
    return result;
  }
  const OpenFile& current = locked.file;
  if (current.status == OpenFile::Status::Failed) {
    result.error = current.error;
    return result;
  }
  Composed composed = compose();
  if (!composed.content) {
    result.error = std::move(composed.error);
    return result;
  }
  const std::string& content = *composed.content;

  struct stat old {};
  if (::fstatat(folder, place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode)) {
    CopyAttributes(temp, old, result);
  }
  const std::string temp_path = place.folder_path + "/" + temp.name;
  if (!fd::WriteAll(temp.fd.Get(), content) || ::fsync(temp.fd.Get()) != 0) {
    result.error = Reason("write", temp_path, errno);
    return result;
  }
  if (::renameat(folder, temp.name.c_str(), folder, place.name.c_str()) != 0) {
    result.error = Reason("rename " + temp_path + " to", place.Path(), errno);
    return result;
  }
  temp.renamed = true;
  result.replaced = true;
  if (temp.fd.Close() != 0) {
    result.error = Reason("close", place.Path(), errno);
  } else if (::fsync(folder) != 0 && errno != EINVAL) {
    // Some file systems cannot sync a folder; that is not an error.
    result.error = Reason("sync folder", place.folder_path, errno);
  }
  return result;
}

ReplaceResult ReplaceFile(const std::string& path, std::string_view content) {
  ReplaceResult result;
  FoundPlace found = FindPlace(path);
  if (!found.place) {
    result.error = std::move(found.error);
    return result;
  }
  return ReplaceFile(*found.place, [content] { return Composed{std::string(content), {}}; });
}

}  // namespace dynamicdns::model
