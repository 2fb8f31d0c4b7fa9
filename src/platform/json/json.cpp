// Parse and DecodeDocument: nlohmann-json's SAX parser feeding our own Value tree or a record's
// fields, after a pass that repairs what that parser refuses but the program must read (bytes
// that are not UTF-8 and lone surrogate escapes inside strings, numbers beyond a double's range).
#include "platform/json/json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/decode.h"
#include "platform/text/text.h"
#include "platform/text/utf8.h"

namespace dynamicdns::json {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The code unit of a \uXXXX escape at pos, or -1 when there is none.
long EscapedUnit(std::string_view s, std::size_t pos) {
  if (s.size() - pos < 6 || s[pos] != '\\' || s[pos + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const int digit = text::HexValue(s[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool IsHighSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether token is exactly one number in JSON's grammar.
bool IsNumber(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && IsDigit(token[i])) ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// Copies the number-like token at pos. A well-formed number too large for a double is written
// as one of the largest magnitude: the parser would refuse it, yet it is valid JSON (and, like
// every number with a fraction or exponent, the wrong type for an integer field).
std::size_t CopyNumber(std::string_view in, std::size_t pos, std::string& out) {
  std::size_t end = pos;
  while (end < in.size() &&
         (IsDigit(in[end]) || std::string_view("+-.eE").find(in[end]) != std::string_view::npos)) {
    ++end;
  }
  const std::string_view token = in.substr(pos, end - pos);
  if (IsNumber(token) && std::isinf(std::strtod(std::string(token).c_str(), nullptr))) {
    out += token.starts_with('-') ? "-1e308" : "1e308";
  } else {
    out.append(token);
  }
  return end;
}

// Repairs what the parser would refuse but the program must read. Inside strings, each byte
// that is not valid UTF-8 becomes U+FFFD and each surrogate escape that is not part of a proper
// pair becomes \ufffd, so that such strings read as U+FFFD instead of making the whole document
// malformed; bytes that are not UTF-8 outside strings are left for the parser to refuse.
// Outside strings, numbers that overflow a double are brought into range (see CopyNumber).
std::string Repair(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (!in_string && (c == '-' || IsDigit(c))) {
      i = CopyNumber(in, i, out);
      continue;
    }
    if (!in_string) {
      in_string = c == '"';
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '\\') {
      const long unit = EscapedUnit(in, i);
      if (unit >= 0 && (IsHighSurrogate(unit) || IsLowSurrogate(unit))) {
        if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedUnit(in, i + 6))) {
          out.append(in.substr(i, 12));
          i += 12;
        } else {
          out += "\\ufffd";
          i += 6;
        }
        continue;
      }
      // Any other escape: keep the backslash and the byte after it (the parser judges it).
      out += c;
      ++i;
      if (i < in.size() && static_cast<unsigned char>(in[i]) < 0x80) out += in[i++];
      continue;
    }
    const text::Rune rune = text::DecodeRune(in, i);
    if (rune.width == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(in.substr(i, rune.width));
      i += rune.width;
    }
  }
  return out;
}

Value Scalar(Value::Kind kind) {
  Value value;
  value.kind = kind;
  return value;
}

Value Boolean(bool b) {
  Value value = Scalar(Value::Kind::Boolean);
  value.boolean = b;
  return value;
}

Value Integer(std::int64_t n) {
  Value value = Scalar(Value::Kind::Integer);
  value.integer = n;
  return value;
}

Value Unsigned(std::uint64_t n) {
  if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Integer(static_cast<std::int64_t>(n));
  }
  Value value = Scalar(Value::Kind::Unsigned);
  value.unsigned_ = n;
  return value;
}

Value Float(double n) {
  Value value = Scalar(Value::Kind::Float);
  value.number = n;
  return value;
}

Value String(std::string s) {
  Value value = Scalar(Value::Kind::String);
  value.text = std::move(s);
  return value;
}

// The parser events that carry a value, turned into Values for Sink::Add. Sink adds the
// containers' events and the key.
template <typename Sink>
struct Events {
  using json = nlohmann::json;

  Sink& self() { return static_cast<Sink&>(*this); }

  bool null() { return self().Add(Value{}); }
  bool boolean(bool b) { return self().Add(Boolean(b)); }
  bool number_integer(json::number_integer_t n) { return self().Add(Integer(n)); }
  bool number_unsigned(json::number_unsigned_t n) { return self().Add(Unsigned(n)); }
  bool number_float(json::number_float_t n, const json::string_t&) { return self().Add(Float(n)); }
  bool string(json::string_t& s) { return self().Add(String(std::move(s))); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return self().Open(Value::Kind::Object); }
  bool end_object() { return self().Close(); }
  bool start_array(std::size_t) { return self().Open(Value::Kind::Array); }
  bool end_array() { return self().Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
};

// Builds the Value tree from parser events. Open containers wait on a stack and are moved into
// their parent when they close, so no pointer into a growing vector is ever kept.
struct TreeBuilder : Events<TreeBuilder> {
  std::vector<Value> open;        // containers not yet closed, outermost first
  std::vector<std::string> keys;  // the pending key of each open object
  std::optional<Value> root;

  bool Add(Value value) {
    if (open.empty()) {
      root = std::move(value);
      return true;
    }
    Value& parent = open.back();
    if (parent.kind == Value::Kind::Array) {
      parent.items.push_back(std::move(value));
    } else {
      parent.members.emplace_back(std::move(keys.back()), std::move(value));
    }
    return true;
  }

  bool Open(Value::Kind kind) {
    if (open.size() >= kMaxDepth) return false;
    open.push_back(Scalar(kind));
    if (kind == Value::Kind::Object) keys.emplace_back();
    return true;
  }

  bool Close() {
    Value value = std::move(open.back());
    open.pop_back();
    if (value.kind == Value::Kind::Object) keys.pop_back();
    return Add(std::move(value));
  }

  bool key(json::string_t& k) {
    keys.back() = std::move(k);
    return true;
  }
};

// Hands the root object's members to their fields as the parser meets them (see
// DecodeDocument). Only the depth is kept of what lies deeper.
struct FieldDecoder : Events<FieldDecoder> {
  explicit FieldDecoder(const std::vector<Field>& fields) : fields(fields) {}

  const std::vector<Field>& fields;
  std::size_t depth = 0;         // containers open; the root object's members are at depth 1
  const Field* field = nullptr;  // where the root member being read goes
  bool list = false;             // a list field's array is open: its elements are at depth 2

  bool Add(const Value& value) {
    if (depth == 1 && field != nullptr) {
      field->set(value);
    } else if (depth == 2 && list) {
      field->element(value);
    }
    return true;
  }

  bool Open(Value::Kind kind) {
    if (depth >= kMaxDepth) return false;
    if (depth == 1 && field != nullptr && field->element && kind == Value::Kind::Array) {
      field->set(Scalar(kind));
      list = true;
    } else {
      Add(Scalar(kind));
    }
    ++depth;
    return true;
  }

  bool Close() {
    --depth;
    if (depth == 1) list = false;
    return true;
  }

  bool key(json::string_t& k) {
    if (depth == 1) field = FindField(fields, k);
    return true;
  }
};

// Runs the parser over input with the program's rules (see json.h) and feeds sax its events.
template <typename Sax>
bool ParseWith(std::string_view input, Sax& sax) {
  // The parser would skip a byte-order mark silently; the program counts it as malformed.
  if (input.starts_with(kByteOrderMark)) return false;
  // No well-formed document holds a NUL byte (in a string it must be escaped), and the parser
  // would take one for the end of the input, accepting whatever follows it.
  if (input.find('\0') != std::string_view::npos) return false;
  const std::string repaired = Repair(input);
  try {
    return nlohmann::json::sax_parse(repaired, &sax, nlohmann::json::input_format_t::json,
                                     /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<Value> Parse(std::string_view input) {
  TreeBuilder builder;
  if (!ParseWith(input, builder) || !builder.root) return std::nullopt;
  return std::move(builder.root);
}

bool DecodeDocument(std::string_view input, const std::vector<Field>& fields) {
  FieldDecoder decoder(fields);
  return ParseWith(input, decoder);
}

}  // namespace dynamicdns::json
