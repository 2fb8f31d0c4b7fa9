// The JSON reader and writer together: any document that reads, written out again (compact and
// in the tab-indented form), reads back as the same value; any text written as a JSON string
// reads back as itself, with each byte that is not valid UTF-8 turned into U+FFFD; and the
// stream reader, fed the input in pieces, reads what Parse reads and refuses what it refuses.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "check.h"
#include "platform/json/json.h"
#include "platform/json/quote.h"
#include "platform/json/stream.h"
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

// A value written so that two values read alike exactly when their forms are equal, as far as the
// stream reader tells them: strings and keys with their length, each number with its kind (a
// float without its value, which the stream reader does not work out).
void Form(const json::Value& value, std::string& out) {
  switch (value.kind) {
    case Kind::Null:
      out += "n;";
      return;
    case Kind::Boolean:
      out += value.boolean ? "t;" : "f;";
      return;
    case Kind::Integer:
      out += "i" + std::to_string(value.integer) + ";";
      return;
    case Kind::Unsigned:
      out += "u" + std::to_string(value.unsigned_) + ";";
      return;
    case Kind::Float:
      out += "d;";
      return;
    case Kind::String:
      out += "s" + std::to_string(value.text.size()) + ":" + value.text;
      return;
    case Kind::Array:
      out += "[";
      for (const json::Value& item : value.items) Form(item, out);
      out += "]";
      return;
    case Kind::Object:
      out += "{";
      for (const auto& [key, member] : value.members) {
        out += "k" + std::to_string(key.size()) + ":" + key;
        Form(member, out);
      }
      out += "}";
      return;
  }
}

// The same form from the stream reader's events.
void Form(const json::Event& event, std::string& text, bool& key, std::string& out) {
  using Step = json::Event::Kind;
  switch (event.kind) {
    case Step::BeginObject:
      out += "{";
      return;
    case Step::EndObject:
      out += "}";
      return;
    case Step::BeginArray:
      out += "[";
      return;
    case Step::EndArray:
      out += "]";
      return;
    case Step::BeginKey:
    case Step::BeginString:
      key = event.kind == Step::BeginKey;
      text.clear();
      return;
    case Step::Text:
      text += event.text;
      return;
    case Step::EndText:
      out += (key ? "k" : "s") + std::to_string(text.size()) + ":" + text;
      return;
    case Step::Null:
      out += "n;";
      return;
    case Step::Boolean:
      out += event.boolean ? "t;" : "f;";
      return;
    case Step::Number:
      if (event.number == Kind::Integer) {
        out += "i" + std::to_string(event.integer) + ";";
      } else if (event.number == Kind::Unsigned) {
        out += "u" + std::to_string(event.unsigned_) + ";";
      } else {
        out += "d;";
      }
      return;
  }
}

void CheckStream(std::string_view input) {
  std::optional<std::string> want;
  if (const std::optional<json::Value> read = json::Parse(input)) Form(*read, want.emplace());

  std::string text;
  bool key = false;
  std::string out;
  json::StreamReader reader([&](const json::Event& event) { Form(event, text, key, out); });
  // Pieces of 1 to 13 bytes, as a pipe might hand them over.
  for (std::size_t at = 0; at < input.size(); at += 1 + at % 13) {
    reader.Feed(input.substr(at, 1 + at % 13));
  }
  const bool read = reader.Finish();
  FUZZ_CHECK(read == want.has_value());
  if (read) FUZZ_CHECK(out == *want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  CheckDocument(input);
  CheckString(input);
  CheckStream(input);
  return 0;
}
