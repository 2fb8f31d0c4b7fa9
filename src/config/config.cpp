#include "config/config.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/lookup.h"
#include "config/value.h"
#include "config/yaml.h"
#include "options/options.h"
#include "platform/log/log.h"

namespace dynamicdns::config {
namespace {

constexpr std::string_view kParseFailure = "Fatal error config file: While parsing config: ";
constexpr std::string_view kStartupKey = "mysql.host";
constexpr int kParseFailureStatus = 2;

// The process-wide configuration store: filled once at start-up, read-only afterwards.
Value& Store() {
  static Value store = EmptyMap();
  return store;
}

[[noreturn]] void FailParsing(const std::string& error) {
  std::fflush(stdout);
  std::string line(kParseFailure);
  line += error;
  line += '\n';
  log::Write(log::Priority::Error, line);
  std::exit(kParseFailureStatus);
}

}  // namespace

void LoadConfig(std::string_view yaml) {
  Store() = EmptyMap();
  Parsed parsed = ParseYaml(yaml);
  if (!parsed.root) FailParsing(parsed.error);
  Store() = std::move(*parsed.root);

  const std::string line = GetString(kStartupKey) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void LoadEmbeddedConfig() { LoadConfig(options::kConfigYaml); }

std::string GetString(std::string_view key) { return Lookup(Store(), key); }

}  // namespace dynamicdns::config
