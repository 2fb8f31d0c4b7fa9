/*
 * Applies the members of a JSON object to a table of fields. DecodeObject looks up each member
 * with FindField and runs that field's setter, which passes the value to one of the Take
 * functions; a failure is noted and the remaining members are still applied.
 */
#include "platform/json/decode.h"

#include "platform/text/text.h"
#include "platform/text/utf8.h"

namespace dynamicdns::json {
namespace {

// The lower-case ASCII letter a code point folds onto, or 0 when it folds onto none.
char FoldOntoAscii(char32_t code) {
  if (code < 0x80) return text::LowerAscii(static_cast<char>(code));
  if (code == 0x212A) return 'k';  // KELVIN SIGN
  if (code == 0x017F) return 's';  // LATIN SMALL LETTER LONG S
  return 0;
}

}  // namespace

const Field* FindField(const std::vector<Field>& fields, std::string_view key) {
  for (const Field& field : fields) {
    if (field.key == key) return &field;
  }
  // A second pass, so that an exact key further down the table beats an earlier one that differs
  // only in case.
  for (const Field& field : fields) {
    if (EqualFoldKey(key, field.key)) return &field;
  }
  return nullptr;
}

bool EqualFoldKey(std::string_view key, std::string_view field) {
  std::size_t k = 0;
  std::size_t f = 0;
  while (k < key.size() && f < field.size()) {
    const text::Rune rune = text::DecodeRune(key, k);
    // A zero width would leave k where it is and the loop would not advance.
    if (rune.width == 0) return false;
    const char folded = FoldOntoAscii(rune.code);
    if (folded == 0 || folded != text::LowerAscii(field[f])) return false;
    // The two indexes move apart: KELVIN SIGN takes three bytes in key but matches the single byte
    // "k" in field.
    k += rune.width;
    ++f;
  }
  return k == key.size() && f == field.size();
}

bool DecodeObject(const Value& value, const std::vector<Field>& fields) {
  if (value.kind == Value::Kind::Null) return true;
  if (value.kind != Value::Kind::Object) return false;
  bool ok = true;
  for (const auto& [key, member] : value.members) {
    const Field* field = FindField(fields, key);
    if (field != nullptr && !field->set(member)) ok = false;
  }
  return ok;
}

bool TakeText(const Value& value, std::string& field) {
  if (value.kind == Value::Kind::Null) return true;
  if (value.kind != Value::Kind::String) return false;
  field = value.text;
  return true;
}

bool TakeBool(const Value& value, bool& field) {
  if (value.kind == Value::Kind::Null) return true;
  if (value.kind != Value::Kind::Boolean) return false;
  field = value.boolean;
  return true;
}

Setter Text(std::string& field) {
  // The setter holds a reference, so the record must outlive the field table built for it.
  return [&field](const Value& value) { return TakeText(value, field); };
}

Setter Bool(bool& field) {
  return [&field](const Value& value) { return TakeBool(value, field); };
}

Setter TextList(std::optional<std::vector<std::string>>& field) {
  return [&field](const Value& value) { return TakeList(value, field, TakeText); };
}

Setter TextList(std::vector<std::string>& field) {
  return [&field](const Value& value) { return TakeList(value, field, TakeText); };
}

Setter TextElement(std::optional<std::vector<std::string>>& field) {
  return [&field](const Value& value) {
    if (!field) field.emplace();
    // The element is appended before it is read, so null or a wrong type leaves an empty text and
    // later elements keep their positions.
    return TakeText(value, field->emplace_back());
  };
}

}  // namespace dynamicdns::json
