// Decoding records from a parsed JSON value, field by field.
//
// A record lists its fields as a table of JSON keys and setters. Members are applied in input
// order, so a later duplicate wins. A key picks the field with exactly that key, else the first
// field (in table order) whose key equals it without regard to letter case; keys that match no
// field are ignored. A value of the wrong type leaves its field unchanged and decoding goes on;
// null leaves a text, boolean, number or record unchanged and makes a list absent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json.h"

namespace dynamicdns::json {

// Takes a value into one field; false when the value has the wrong type (field unchanged).
using Setter = std::function<bool(const Value&)>;

struct Field {
  std::string_view key;  // ASCII
  Setter set;
  Setter element = {};  // list fields read by DecodeDocument (json.h): one more element
};

// The field a member's key goes to (see above), or nullptr.
const Field* FindField(const std::vector<Field>& fields, std::string_view key);

// Applies the members of an object to the fields. False when value is neither an object nor
// null, or when some member had the wrong type (the other members are still taken).
bool DecodeObject(const Value& value, const std::vector<Field>& fields);

// Whether key equals the ASCII field key under Unicode simple case folding. Besides the ASCII
// letters only two characters fold onto ASCII: KELVIN SIGN (k) and LATIN SMALL LETTER LONG S (s).
bool EqualFoldKey(std::string_view key, std::string_view field);

bool TakeText(const Value& value, std::string& field);
bool TakeBool(const Value& value, bool& field);

// An integer without fraction or exponent that fits the field's type; anything else is the
// wrong type.
template <typename Int>
bool TakeInt(const Value& value, Int& field) {
  switch (value.kind) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Integer:
      if (!std::in_range<Int>(value.integer)) return false;
      field = static_cast<Int>(value.integer);
      return true;
    case Value::Kind::Unsigned:
      if (!std::in_range<Int>(value.unsigned_)) return false;
      field = static_cast<Int>(value.unsigned_);
      return true;
    default:
      return false;
  }
}

// A list whose elements are decoded with take_element; an element of the wrong type stays at
// its zero value and the list keeps its length. Null makes the list absent.
template <typename T, typename TakeElement>
bool TakeList(const Value& value, std::optional<std::vector<T>>& field, TakeElement take_element) {
  if (value.kind == Value::Kind::Null) {
    field.reset();
    return true;
  }
  if (value.kind != Value::Kind::Array) return false;
  std::vector<T> list(value.items.size());
  bool ok = true;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!take_element(value.items[i], list[i])) ok = false;
  }
  field = std::move(list);
  return ok;
}

// The same for a list field where absent and empty need not be told apart.
template <typename T, typename TakeElement>
bool TakeList(const Value& value, std::vector<T>& field, TakeElement take_element) {
  std::optional<std::vector<T>> list;
  const bool ok = TakeList(value, list, take_element);
  if (ok || list) field = list.value_or(std::vector<T>{});
  return ok;
}

// Setters for a field table.
Setter Text(std::string& field);
Setter Bool(bool& field);
Setter TextList(std::optional<std::vector<std::string>>& field);
Setter TextList(std::vector<std::string>& field);
// The element setter of a text list for DecodeDocument: appends the element (the empty text
// when it has the wrong type).
Setter TextElement(std::optional<std::vector<std::string>>& field);

template <typename Int>
Setter Integer(Int& field) {
  return [&field](const Value& value) { return TakeInt(value, field); };
}

}  // namespace dynamicdns::json
