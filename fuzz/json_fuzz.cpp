// The JSON reader and writer together: any document that reads, written out again (compact and
// in the tab-indented form), reads back as the same value; any text written as a JSON string
// reads back as itself, with each byte that is not valid UTF-8 turned into U+FFFD.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "check.h"
#include "platform/json/json.h"
#include "platform/json/quote.h"
#include "platform/json/write.h"
#include "platform/text/utf8.h"

using namespace dynamicdns;
using Kind = json::Value::Kind;

namespace {

// Writes any value compactly with the program's string writer. False when the value holds a
// number that JSON cannot write (the reader turns 1e999 into infinity).
bool Write(const json::Value& value, std::string& out) {
  switch (value.kind) {
    case Kind::Null:
      out += "null";
      return true;
    case Kind::Boolean:
      out += value.boolean ? "true" : "false";
      return true;
    case Kind::Integer:
      out += std::to_string(value.integer);
      return true;
    case Kind::Unsigned:
      out += std::to_string(value.unsigned_);
      return true;
    case Kind::Float: {
      if (!std::isfinite(value.number)) return false;
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.17g", value.number);
      out += buffer;
      if (std::string_view(buffer).find_first_of(".en") == std::string_view::npos) out += ".0";
      return true;
    }
    case Kind::String:
      json::AppendString(out, value.text);
      return true;
    case Kind::Array: {
      out += '[';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        if (!Write(value.items[i], out)) return false;
      }
      out += ']';
      return true;
    }
    case Kind::Object: {
      out += '{';
      for (std::size_t i = 0; i < value.members.size(); ++i) {
        if (i > 0) out += ',';
        json::AppendString(out, value.members[i].first);
        out += ':';
        if (!Write(value.members[i].second, out)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

bool Same(const json::Value& a, const json::Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Null:
      return true;
    case Kind::Boolean:
      return a.boolean == b.boolean;
    case Kind::Integer:
      return a.integer == b.integer;
    case Kind::Unsigned:
      return a.unsigned_ == b.unsigned_;
    case Kind::Float:
      return a.number == b.number;
    case Kind::String:
      return a.text == b.text;
    case Kind::Array:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!Same(a.items[i], b.items[i])) return false;
      }
      return true;
    case Kind::Object:
      if (a.members.size() != b.members.size()) return false;
      for (std::size_t i = 0; i < a.members.size(); ++i) {
        if (a.members[i].first != b.members[i].first) return false;
        if (!Same(a.members[i].second, b.members[i].second)) return false;
      }
      return true;
  }
  return false;
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Rune rune = text::DecodeRune(text, pos);
    if (rune.width == 0) return false;
    pos += rune.width;
  }
  return true;
}

void CheckDocument(std::string_view input) {
  const std::optional<json::Value> read = json::Parse(input);
  if (!read) return;
  std::string compact;
  if (!Write(*read, compact)) return;

  const std::optional<json::Value> again = json::Parse(compact);
  FUZZ_CHECK(again && Same(*read, *again));
  const std::optional<json::Value> indented = json::Parse(json::Indent(compact));
  FUZZ_CHECK(indented && Same(*read, *indented));
}

void CheckString(std::string_view text) {
  const std::optional<json::Value> read = json::Parse(json::Quote(text));
  FUZZ_CHECK(read && read->kind == Kind::String);
  FUZZ_CHECK(ValidUtf8(read->text));
  if (ValidUtf8(text)) FUZZ_CHECK(read->text == text);

  const std::optional<json::Value> again = json::Parse(json::Quote(read->text));
  FUZZ_CHECK(again && again->text == read->text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  CheckDocument(input);
  CheckString(input);
  return 0;
}
