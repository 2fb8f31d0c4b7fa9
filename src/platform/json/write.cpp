/*
 * Builds a JSON object by appending to one string, and lays compact JSON out over indented lines.
 * The member methods call Key for the comma and name, then append their value; Finish supplies the
 * closing brace. Indent is a separate single pass that tracks nesting depth and whether it is
 * inside a string.
 */
#include "platform/json/write.h"

#include "platform/json/quote.h"

namespace dynamicdns::json {

void ObjectWriter::Key(std::string_view key) {
  // `out` starts as "{", so a size above 1 means a member is already there.
  if (out.size() > 1) out += ',';
  AppendString(out, key);
  out += ':';
}

void ObjectWriter::Text(std::string_view key, std::string_view value) {
  Key(key);
  AppendString(out, value);
}

void ObjectWriter::Bool(std::string_view key, bool value) {
  Key(key);
  out += value ? "true" : "false";
}

void ObjectWriter::Integer(std::string_view key, std::int64_t value) {
  Key(key);
  out += std::to_string(value);
}

void ObjectWriter::TextList(std::string_view key,
                            const std::optional<std::vector<std::string>>& value) {
  Key(key);
  if (!value) {
    out += "null";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < value->size(); ++i) {
    if (i > 0) out += ',';
    AppendString(out, (*value)[i]);
  }
  out += ']';
}

// The brace goes on a copy: `out` itself stays open.
std::string ObjectWriter::Finish() { return out + '}'; }

namespace {

void NewLine(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth), '\t');
}

}  // namespace

std::string Indent(std::string_view compact) {
  std::string out;
  int depth = 0;
  bool in_string = false;
  bool opened = false;  // the last character opened an object or list
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (in_string) {
      out += c;
      // The escaped character is copied along with its backslash, so the quote in \" does not end
      // the string.
      if (c == '\\' && i + 1 < compact.size()) {
        out += compact[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    const bool closes = c == '}' || c == ']';
    // The break after an opening bracket waits for the next character: `[1` gets one, `[]` does
    // not.
    if (opened && !closes) NewLine(out, depth);
    if (opened && closes) {
      // An empty object or list stays on one line.
      --depth;
      opened = false;
      out += c;
      continue;
    }
    opened = false;
    switch (c) {
      case '{':
      case '[':
        out += c;
        ++depth;
        opened = true;
        break;
      case '}':
      case ']':
        // Depth drops first, so the bracket lines up with the line that opened it.
        NewLine(out, --depth);
        out += c;
        break;
      case ',':
        out += c;
        NewLine(out, depth);
        break;
      case ':':
        out += ": ";
        break;
      case '"':
        in_string = true;
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace dynamicdns::json
