#include "model/setting_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace dynamicdns::model {
namespace {

// The same bound on a chain of links as the kernel's.
constexpr int kMaxLinks = 40;

std::string Reason(std::string what, const std::string& path, int error = errno) {
  return what + " " + path + ": " + std::strerror(error);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links at the last component of path (the directories on the way are left to
// the kernel). A dangling link resolves to the file it names, which is then created.
std::optional<std::string> ResolveLinks(std::string path, std::string& error) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n < 0 || n == static_cast<ssize_t>(sizeof target)) {
      error = Reason("read link", path, n < 0 ? errno : ENAMETOOLONG);
      return std::nullopt;
    }
    std::string next(target, static_cast<std::size_t>(n));
    path = next.starts_with('/') ? next : DirectoryOf(path) + "/" + next;
  }
  error = Reason("resolve", path, ELOOP);
  return std::nullopt;
}

// A temporary file that is removed unless it was renamed into place.
struct TempFile {
  std::string path;
  int fd = -1;
  bool renamed = false;

  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Removed before it is closed, while still locked, so no other writer meets it half-gone.
  ~TempFile() {
    if (!path.empty() && !renamed) ::unlink(path.c_str());
    Close();
  }
  int Close() {
    const int result = fd >= 0 ? ::close(fd) : 0;
    fd = -1;
    return result;
  }
};

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Creates the temporary file under its fixed name and locks it. The name is fixed so that a
// write cut short by a crash leaves at most this one file, which the next write takes over:
// a file by that name that no writer holds locked is such a leftover and is removed. One that
// is locked belongs to a writer at work, and this write gives way (EBUSY).
int CreateLockedTemp(const std::string& name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
      ::close(fd);
      errno = EBUSY;
      return -1;
    }
    if (errno != EEXIST) return -1;
    const int found = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (found < 0) {
      if (errno == ENOENT) continue;
      return -1;
    }
    const bool held = ::flock(found, LOCK_EX | LOCK_NB) != 0;
    if (!held) ::unlink(name.c_str());
    ::close(found);
    if (held) {
      errno = EBUSY;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// Gives the temporary file the old file's owner, group and permission bits. Owner and group
// are changed first, since that clears set-user-ID and set-group-ID bits.
bool CopyAttributes(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) return false;
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Makes the rename durable. Some file systems cannot sync a directory; that is not an error.
bool SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

ReplaceResult ReplaceFile(const std::string& path, std::string_view content) {
  ReplaceResult result;
  const std::optional<std::string> target = ResolveLinks(path, result.error);
  if (!target) return result;
  const std::string dir = DirectoryOf(*target);

  TempFile temp;
  const std::string name = dir + "/." + BaseOf(*target) + ".tmp";
  temp.fd = CreateLockedTemp(name);  // created with mode 0600
  if (temp.fd < 0) {
    result.error = Reason("create temporary file", name);
    return result;
  }
  temp.path = name;

  struct stat old {};
  if (::stat(target->c_str(), &old) == 0 && !CopyAttributes(temp.fd, old)) {
    result.error = Reason("copy owner and mode to", temp.path);
    return result;
  }
  if (!WriteAll(temp.fd, content) || ::fsync(temp.fd) != 0) {
    result.error = Reason("write", temp.path);
    return result;
  }
  // The lock is held until the rename is done, so no other writer takes the file for a leftover.
  if (::rename(temp.path.c_str(), target->c_str()) != 0) {
    result.error = Reason("rename " + temp.path + " to", *target);
    return result;
  }
  temp.renamed = true;
  result.replaced = true;
  if (temp.Close() != 0) {
    result.error = Reason("close", *target);
  } else if (!SyncDirectory(dir)) {
    result.error = Reason("sync directory", dir);
  }
  return result;
}

}  // namespace dynamicdns::model
