#include "net/trust.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fd/fd.h"

namespace dynamicdns::net {
namespace {

// As many links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

constexpr std::string_view kOwned = " is owned by another account";
constexpr std::string_view kWritable = " is writable by other accounts";
constexpr std::string_view kNotRegular = " is not a regular file";

std::optional<std::string_view> Changeable(const struct stat& st, uid_t self) {
  if (st.st_uid != 0 && st.st_uid != self) return kOwned;
  const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool sticky_of_root = S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX);
  if (others_write && !sticky_of_root) return kWritable;
  return std::nullopt;
}

// The names of a path, without the empty ones and "." (".." stays: it depends on the folder).
std::deque<std::string> Names(std::string_view path) {
  std::deque<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

std::string Shown(const std::vector<std::string>& folders, std::string_view name) {
  std::string shown;
  for (const auto& folder : folders) shown += "/" + folder;
  if (!name.empty()) shown += "/" + std::string(name);
  return shown.empty() ? "/" : shown;
}

std::optional<std::string> ReadLink(int fd) {
  std::string target(PATH_MAX, '\0');
  const ssize_t size = readlinkat(fd, "", target.data(), target.size());
  if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(size));
  return target;
}

}  // namespace

Trust CheckTrust(const std::string& path, uid_t self) {
  Trust trust;
  if (!path.starts_with('/')) return trust;
  // The folders held, from "/" down, and their names: ".." goes back to the one held before,
  // never to whatever is the folder's parent by then.
  std::vector<fd::Fd> held;
  std::vector<std::string> folders;
  std::string refused;
  struct stat st {};
  const auto check = [&](std::string_view name) {
    if (!refused.empty()) return;
    if (const auto why = Changeable(st, self)) refused = Shown(folders, name) + std::string(*why);
  };

  held.emplace_back(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!held.back() || fstat(held.back().Get(), &st) != 0) return trust;
  check("");
  std::deque<std::string> rest = Names(path);
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      if (held.size() > 1) {
        held.pop_back();
        folders.pop_back();
      }
      continue;
    }
    fd::Fd next(openat(held.back().Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next || fstat(next.Get(), &st) != 0) return trust;
    if (S_ISLNK(st.st_mode)) {
      // Who could make or replace the link is what its folder, checked already, says; its own
      // owner and mode mean nothing. The target is followed like the rest of the path.
      const std::optional<std::string> target = ReadLink(next.Get());
      if (!target || ++links > kMaxLinks) return trust;
      if (target->starts_with('/')) {
        held.resize(1);
        folders.clear();
      }
      const std::deque<std::string> more = Names(*target);
      rest.insert(rest.begin(), more.begin(), more.end());
      continue;
    }
    check(name);
    if (S_ISDIR(st.st_mode)) {
      held.push_back(std::move(next));
      folders.push_back(name);
      continue;
    }
    if (!rest.empty()) return trust;  // a file where the path wants a folder
    trust.path = Shown(folders, name);
    if (refused.empty() && !S_ISREG(st.st_mode)) refused = trust.path + std::string(kNotRegular);
    break;
  }
  if (trust.path.empty() && refused.empty())
    refused = Shown(folders, "") + std::string(kNotRegular);
  if (!refused.empty()) {
    trust.kind = Trust::Kind::kRefused;
    trust.path.clear();
    trust.error = std::move(refused);
  } else {
    trust.kind = Trust::Kind::kTrusted;
  }
  return trust;
}

}  // namespace dynamicdns::net
