// The folder is looked for once per process: a daemon asks on every request.
#include "platform/http/roots.h"

#include <dirent.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string_view>

namespace dynamicdns::http {
namespace {

bool IsHashedName(std::string_view name) {
  // Eight hexadecimal digits, the dot and at least one decimal digit make ten characters, so
  // name[8] is in range once the length has passed.
  if (name.size() < 10 || name[8] != '.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i == 8) continue;
    const auto c = static_cast<unsigned char>(name[i]);
    if (i < 8 ? !std::isxdigit(c) : !std::isdigit(c)) return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool HasHashedRoots(const std::string& directory) {
  const std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    if (IsHashedName(entry->d_name)) return true;
  }
  return false;
}

std::string SystemRootsDirectory(CURL* easy) {
  // The lambda runs on the first call only, so that call's handle settles the answer for the whole
  // process. A folder that was not found is remembered too, and roots added later are not noticed.
  static const std::optional<std::string> found = [easy]() -> std::optional<std::string> {
    const char* path = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &path) != CURLE_OK || path == nullptr) {
      return std::nullopt;
    }
    if (!HasHashedRoots(path)) return std::nullopt;
    // Copied, because the text belongs to libcurl.
    return std::string(path);
  }();
  return found.value_or(std::string());
}

}  // namespace dynamicdns::http
