// The configuration loader and its lookups: the input is YAML text, then a NUL byte, then keys
// to look up, one per line. A document that cannot be read gives the parser's message; a key
// found gives the text of the value found.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "config/lookup.h"
#include "config/value.h"
#include "config/yaml.h"

using namespace dynamicdns;

namespace {

void LookUp(const config::Value& root, std::string_view key) {
  const config::Value* found = config::Find(root, key);
  const std::string text = config::Lookup(root, key);
  FUZZ_CHECK(found != nullptr || text.empty());
  if (found != nullptr) FUZZ_CHECK(text == config::TextOf(*found));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [yaml, keys] = fuzz::SplitOnce(fuzz::Text(data, size), '\0');
  const config::Parsed parsed = config::ParseYaml(yaml);
  if (!parsed.root) {
    FUZZ_CHECK(!parsed.error.empty());
    return 0;
  }
  FUZZ_CHECK(parsed.root->kind == config::Value::Kind::Map);

  LookUp(*parsed.root, "mysql.host");
  LookUp(*parsed.root, "server.baseUrl");
  while (!keys.empty()) {
    const auto [key, rest] = fuzz::SplitOnce(keys, '\n');
    LookUp(*parsed.root, key);
    keys = rest;
  }
  return 0;
}
