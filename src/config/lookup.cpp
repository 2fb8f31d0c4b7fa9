/*
 * Finds a dotted key in a tree of maps whose own keys may contain dots. Find splits the key into
 * lower-case parts, and Search joins them again in ever shorter runs, going down into a map when a
 * run names one. The pointer returned points into the tree and lasts no longer than it does.
 */
#include "config/lookup.h"

#include <cstddef>
#include <vector>

#include "platform/text/text.h"

namespace dynamicdns::config {
namespace {

std::vector<std::string> SplitLower(std::string_view key) {
  std::vector<std::string> parts(1);
  for (const char c : key) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += text::LowerAscii(c);
    }
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) out += '.';
    out += parts[i];
  }
  return out;
}

const Value* Member(const Value& map, const std::string& key) {
  // The first of several equal keys wins. Stored keys are compared as they are, so one with
  // capitals is not found.
  for (const auto& [k, v] : map.members) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Searches map for parts[begin..]; nullptr when nothing matches.
const Value* Search(const Value& map, const std::vector<std::string>& parts, std::size_t begin) {
  // For "a.b.c" this tries "a.b.c", then "a.b" with "c" searched below it, then "a" with "b.c". A
  // dead end below one run falls back to the next shorter one.
  for (std::size_t end = parts.size(); end > begin; --end) {
    const Value* next = Member(map, Join(parts, begin, end));
    if (next == nullptr) continue;
    if (end == parts.size()) return next;
    if (next->kind != Value::Kind::Map) continue;
    if (const Value* found = Search(*next, parts, end)) return found;
  }
  return nullptr;
}

}  // namespace

const Value* Find(const Value& root, std::string_view key) {
  if (root.kind != Value::Kind::Map) return nullptr;
  return Search(root, SplitLower(key), 0);
}

std::string Lookup(const Value& root, std::string_view key) {
  const Value* value = Find(root, key);
  return value == nullptr ? std::string() : TextOf(*value);
}

}  // namespace dynamicdns::config
