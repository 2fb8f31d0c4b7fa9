/*
 * Keeps one configuration tree for the whole process. Loading replaces the tree and GetString
 * searches it, with no lock between them, so loading must be finished before other threads read.
 */
#include "config/config.h"

#include <string>
#include <utility>

#include "config/lookup.h"
#include "config/value.h"
#include "config/yaml.h"
#include "options/options.h"
#include "platform/log/log.h"

namespace dynamicdns::config {
namespace {

constexpr std::string_view kStartupKey = "mysql.host";

// The process-wide configuration store: filled once at start-up, read-only afterwards.
Value& Store() {
  static Value store = EmptyMap();
  return store;
}

}  // namespace

LoadResult LoadConfig(std::string_view yaml) {
  Store() = EmptyMap();
  Parsed parsed = ParseYaml(yaml);
  if (!parsed.root) return {std::move(parsed.error), {}};
  Store() = std::move(*parsed.root);
  // GetString reads the store, so the new tree must be in place first.
  return {{}, GetString(kStartupKey) + "\n"};
}

LoadResult LoadEmbeddedConfig() { return LoadConfig(options::kConfigYaml); }

std::string GetString(std::string_view key) { return Lookup(Store(), key); }

}  // namespace dynamicdns::config
