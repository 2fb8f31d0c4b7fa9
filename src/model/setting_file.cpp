#include "model/setting_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace dynamicdns::model {
namespace {

// The same bound on a chain of links as the kernel's.
constexpr int kMaxLinks = 40;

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

// Where path's links lead, or why they cannot be followed.
struct Resolved {
  std::optional<std::string> path;  // nullopt: see error
  int error_number = 0;
  std::string error;
};

// Follows symbolic links at the last component of path (the folders on the way are left to the
// kernel). A dangling link resolves to the file it names, which a write then creates.
Resolved ResolveLinks(std::string path) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {path, 0, {}};
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n < 0 || n == static_cast<ssize_t>(sizeof target)) {
      const int saved = n < 0 ? errno : ENAMETOOLONG;
      return {std::nullopt, saved, Reason("read link", path, saved)};
    }
    std::string next(target, static_cast<std::size_t>(n));
    path = next.starts_with('/') ? next : DirectoryOf(path) + "/" + next;
  }
  return {std::nullopt, ELOOP, Reason("resolve", path, ELOOP)};
}

}  // namespace

std::string Reason(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

std::string NotRegular(const std::string& what, const std::string& path) {
  return what + " " + path + ": not a regular file";
}

FoundPlace FindPlace(const std::string& path) {
  FoundPlace found;
  Resolved target = ResolveLinks(path);
  if (!target.path) {
    found.missing = target.error_number == ENOENT;
    found.error = std::move(target.error);
    return found;
  }
  Place place;
  place.folder_path = DirectoryOf(*target.path);
  place.name = BaseOf(*target.path);
  place.folder.Reset(::open(place.folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!place.folder) {
    const int saved = errno;
    found.missing = saved == ENOENT;
    found.error = Reason("open folder", place.folder_path, saved);
    return found;
  }
  found.place = std::move(place);
  return found;
}

OpenFile OpenRegular(const Place& place, int flags) {
  OpenFile result;
  const fd::Fd handle(
      ::openat(place.folder.Get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!handle) {
    if (errno == ENOENT) return result;
    result.status = OpenFile::Status::Failed;
    result.error = Reason("open", place.Path(), errno);
    return result;
  }
  if (::fstat(handle.Get(), &result.st) != 0) {
    result.status = OpenFile::Status::Failed;
    result.error = Reason("stat", place.Path(), errno);
    return result;
  }
  if (!S_ISREG(result.st.st_mode)) {
    result.status = OpenFile::Status::NotRegular;
    return result;
  }
  // Opening the descriptor's entry under /proc opens the very file looked at, whatever has been
  // put at its name since. Without /proc the name is opened again, never following a link, and
  // must still be that file.
  const std::string self = "/proc/self/fd/" + std::to_string(handle.Get());
  result.fd.Reset(::open(self.c_str(), flags | O_CLOEXEC));
  if (!result.fd && errno == ENOENT) {
    result.fd.Reset(
        ::openat(place.folder.Get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    if (result.fd && (::fstat(result.fd.Get(), &now) != 0 || now.st_dev != result.st.st_dev ||
                      now.st_ino != result.st.st_ino)) {
      result.fd.Reset();
      errno = ENOENT;
    }
  }
  if (!result.fd) {
    result.status = OpenFile::Status::Failed;
    result.error = Reason("open", place.Path(), errno);
    return result;
  }
  result.status = OpenFile::Status::Opened;
  return result;
}

FileContent ReadAt(const Place& place, std::size_t limit) {
  FileContent result;
  // Non-blocking, so that a lease another process holds on the file cannot stall the run.
  const OpenFile opened = OpenRegular(place, O_RDONLY | O_NONBLOCK);
  switch (opened.status) {
    case OpenFile::Status::Opened:
      break;
    case OpenFile::Status::Missing:
      return result;
    case OpenFile::Status::NotRegular:
      result.status = FileContent::Status::Unreadable;
      result.error = NotRegular("read", place.Path());
      return result;
    case OpenFile::Status::Failed:
      result.status = FileContent::Status::Unreadable;
      result.error = opened.error;
      return result;
  }
  const fd::Fd& file = opened.fd;
  const struct stat& st = opened.st;
  const std::string too_large =
      "read " + place.Path() + ": larger than " + std::to_string(limit) + " bytes";
  if (static_cast<std::size_t>(st.st_size) > limit) {
    result.status = FileContent::Status::TooLarge;
    result.error = too_large;
    return result;
  }
  // The size may change while it is read: one byte past the limit tells that it is too large.
  // The content grows with what came, so a small file costs little memory (a buffer of the whole
  // limit would be touched, and held, on every run).
  std::string content;
  content.reserve(std::min(static_cast<std::size_t>(st.st_size), limit) + 1);
  if (!fd::ReadAll(file.Get(), content, limit)) {
    result.status = FileContent::Status::Unreadable;
    result.error = Reason("read", place.Path(), errno);
    return result;
  }
  if (content.size() > limit) {
    result.status = FileContent::Status::TooLarge;
    result.error = too_large;
    return result;
  }
  result.status = FileContent::Status::Read;
  result.content = std::move(content);
  return result;
}

}  // namespace dynamicdns::model
