#include "config/yaml.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "config/scalar.h"
#include "platform/text/text.h"

namespace dynamicdns::config {
namespace {

// yaml-cpp tags a plain scalar "?"; quoted and block scalars carry "!" and explicit tags their
// own name, and all of those stay text.
constexpr std::string_view kPlainTag = "?";

// An alias may name a mapping that contains it, which makes the node graph endless; a limit on
// the nesting turns that (and absurdly deep documents) into a parse error instead of a crash.
constexpr int kMaxDepth = 64;
constexpr char kTooDeep[] = "mappings nested too deeply (or an alias that contains itself)";
constexpr char kBadMerge[] = "map merge requires map or sequence of maps as the value";

Value Convert(const YAML::Node& node, int depth);

Value ConvertScalar(const YAML::Node& node) {
  if (node.Tag() == kPlainTag) return ResolvePlain(node.Scalar());
  Value v;
  v.kind = Value::Kind::Text;
  v.text = node.Scalar();
  return v;
}

void Put(Value& map, std::string key, Value value) {
  for (auto& [k, v] : map.members) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  map.members.emplace_back(std::move(key), std::move(value));
}

bool Has(const Value& map, const std::string& key) {
  return std::any_of(map.members.begin(), map.members.end(),
                     [&key](const auto& member) { return member.first == key; });
}

Value ConvertMap(const YAML::Node& node, int depth);

// A plain `<<` key merges in the members of the mapping it names, or of each mapping in a
// list (an earlier one wins), that the mapping does not set itself.
bool IsMergeKey(const YAML::Node& key) {
  return key.IsScalar() && key.Tag() == kPlainTag && key.Scalar() == "<<";
}

void CollectMerged(Value& merged, const YAML::Node& value, int depth) {
  const auto take = [&merged, depth](const YAML::Node& source) {
    if (!source.IsMap()) throw std::runtime_error(kBadMerge);
    for (auto& [key, member] : ConvertMap(source, depth + 1).members) {
      if (!Has(merged, key)) merged.members.emplace_back(key, std::move(member));
    }
  };
  if (value.IsSequence()) {
    for (const auto& source : value) take(source);
  } else {
    take(value);
  }
}

Value ConvertMap(const YAML::Node& node, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error(kTooDeep);
  Value map;
  map.kind = Value::Kind::Map;
  Value merged;
  // yaml-cpp keeps every pair in document order, duplicates included, so putting them in order
  // lets the later one win. Keys are taken as written (a null key as the empty text); a key
  // that is a list or a map cannot be looked up and is left out.
  for (const auto& pair : node) {
    if (IsMergeKey(pair.first)) {
      CollectMerged(merged, pair.second, depth);
    } else if (pair.first.IsNull()) {
      Put(map, "", Convert(pair.second, depth + 1));
    } else if (pair.first.IsScalar()) {
      Put(map, text::LowerAscii(pair.first.Scalar()), Convert(pair.second, depth + 1));
    }
  }
  for (auto& [key, member] : merged.members) {
    if (!Has(map, key)) map.members.emplace_back(key, std::move(member));
  }
  return map;
}

Value Convert(const YAML::Node& node, int depth) {
  Value v;
  switch (node.Type()) {
    case YAML::NodeType::Scalar:
      return ConvertScalar(node);
    case YAML::NodeType::Map:
      return ConvertMap(node, depth);
    case YAML::NodeType::Sequence:
      v.kind = Value::Kind::List;
      return v;
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      break;
  }
  return v;
}

// yaml-cpp reports a quoted scalar left open only when the input ends inside a line; one that
// runs on to a final line break (and blanks) is taken as closed there. A comment sign after such a
// last line is read as part of the open scalar, which then ends inside a line and fails as it
// should, and is a comment everywhere else. A last line with other content needs nothing.
std::string WithOpenQuotesDetectable(std::string_view text) {
  std::string out(text);
  const auto last = out.find_last_not_of(" \t");
  if (last == std::string::npos || out[last] == '\n' || out[last] == '\r') out += '#';
  return out;
}

std::string Message(const YAML::Mark& mark, std::string_view problem) {
  std::string message = "yaml: ";
  if (!mark.is_null()) message += "line " + std::to_string(mark.line + 1) + ": ";
  message += problem;
  return message;
}

}  // namespace

Parsed ParseYaml(std::string_view text) {
  Parsed parsed;
  try {
    const YAML::Node document = YAML::Load(WithOpenQuotesDetectable(text));
    if (document.IsNull()) {
      parsed.root = EmptyMap();
    } else if (document.IsMap()) {
      parsed.root = ConvertMap(document, 0);
    } else {
      parsed.error = Message(document.Mark(), "the document is not a mapping");
    }
  } catch (const YAML::Exception& e) {
    parsed.error = Message(e.mark, e.msg);
  } catch (const std::exception& e) {
    parsed.error = Message(YAML::Mark::null_mark(), e.what());
  }
  return parsed;
}

}  // namespace dynamicdns::config
