// Writing records as JSON: a compact object built member by member, and its tab-indented form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dynamicdns::json {

// Builds one compact object; members appear in the order they are added. Texts are escaped
// with AppendString.
struct ObjectWriter {
  std::string out = "{";

  void Text(std::string_view key, std::string_view value);
  void Bool(std::string_view key, bool value);
  void Integer(std::string_view key, std::int64_t value);
  // null when absent, [] when empty.
  void TextList(std::string_view key, const std::optional<std::vector<std::string>>& value);

  // The finished object text.
  std::string Finish();

 private:
  void Key(std::string_view key);
};

// Lays compact JSON out with one member or element per line, each line indented by one tab
// per level and `"key": value` after a colon and one space. Empty objects and lists stay `{}`
// and `[]`. No line break follows the last closing bracket.
std::string Indent(std::string_view compact);

}  // namespace dynamicdns::json
