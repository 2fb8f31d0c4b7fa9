#include "net/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "net/trust.h"

// The module's place relative to the executable's folder as installed and as built, and where the
// package puts it; CMake defines them from the install folders so that they can never disagree.
#ifndef DYNAMICDNS_NET_MODULE_FROM_BINDIR
#error "DYNAMICDNS_NET_MODULE_FROM_BINDIR must be defined by the build"
#endif

namespace dynamicdns::net {
namespace {

constexpr std::string_view kCannotLoad = "cannot load the network module ";
constexpr std::string_view kNotAModule = "not a dynamicdns network module of this version";

Loaded Failed(const std::string& path, std::string_view reason) {
  Loaded loaded;
  loaded.error = std::string(kCannotLoad) + path + ": " + std::string(reason);
  return loaded;
}

// dlerror() usually starts with the path; the message already names it.
std::string_view Reason(const std::string& path, const char* error) {
  std::string_view text = error != nullptr ? error : "unknown error";
  if (text.starts_with(path) && text.substr(path.size()).starts_with(": ")) {
    text.remove_prefix(path.size() + 2);
  }
  return text;
}

// Opens the module at `path`, the candidate's checked path with its links resolved: every
// folder on it is one that only root and this account can change, so no other account can put
// another file there between the check and the loader's own open.
Loaded Open(const std::string& candidate, const std::string& path) {
  // Functions are bound on first call, as for a program linked with libcurl: binding all of
  // them and their thirty libraries' up front costs about a millisecond of every run. The
  // version check below still refuses a module that is not ours.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return Failed(candidate, Reason(path, dlerror()));
  const auto entry = reinterpret_cast<dynamicdns_net_entry>(dlsym(handle, DYNAMICDNS_NET_ENTRY));
  const dynamicdns_net_v1* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || module->version != DYNAMICDNS_NET_VERSION ||
      module->size < sizeof(dynamicdns_net_v1) || module->perform == nullptr ||
      module->md5 == nullptr) {
    dlclose(handle);
    return Failed(candidate, kNotAModule);
  }
  Loaded loaded;
  loaded.module = module;  // the handle stays open for the life of the process
  return loaded;
}

}  // namespace

Places FindPlaces() {
  Places places;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path folder = self.parent_path();
    const std::string installed = (folder / DYNAMICDNS_NET_MODULE_FROM_BINDIR).lexically_normal();
    places.candidates.push_back((folder / DYNAMICDNS_NET_MODULE_IN_BUILD).lexically_normal());
    places.candidates.push_back(installed);
    places.missing = installed;
  } else {
    places.missing = DYNAMICDNS_NET_MODULE_INSTALLED;
  }
  places.candidates.emplace_back(DYNAMICDNS_NET_MODULE_INSTALLED);
  return places;
}

Loaded LoadFrom(const Places& places) {
  for (const auto& candidate : places.candidates) {
    const Trust trust = CheckTrust(candidate, geteuid());
    switch (trust.kind) {
      case Trust::Kind::kMissing:
        continue;
      case Trust::Kind::kRefused:
        return Failed(candidate, trust.error);
      case Trust::Kind::kTrusted:
        return Open(candidate, trust.path);
    }
  }
  return Failed(places.missing, std::strerror(ENOENT));
}

const Loaded& Load() {
  static const Loaded loaded = LoadFrom(FindPlaces());
  return loaded;
}

}  // namespace dynamicdns::net
