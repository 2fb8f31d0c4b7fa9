// Reading a JSON document piece by piece as it arrives, with the rules of Parse (json.h), while
// holding none of it: each step is handed to a handler as an event, and strings come as pieces of
// text, so what the reader keeps stays small whatever the size of the document and its strings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

namespace dynamicdns::json {

// One step of the document, in input order.
struct Event {
  enum class Kind {
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    BeginKey,     // a member's key: Text pieces and EndText follow
    BeginString,  // a string value: Text pieces and EndText follow
    Text,         // the next piece of the key or string as Parse reads it (valid UTF-8)
    EndText,
    Null,
    Boolean,
    Number,
  };
  Kind kind = Kind::Null;
  std::string_view text;  // Text; valid only during the call
  bool boolean = false;   // Boolean
  // Number: Value::Kind::Integer, Unsigned or Float, as Parse reads it, with the value of an
  // integer (a float's value is not worked out).
  Value::Kind number = Value::Kind::Float;
  std::int64_t integer = 0;
  std::uint64_t unsigned_ = 0;
};

class StreamReader {
 public:
  using Handler = std::function<void(const Event&)>;

  explicit StreamReader(Handler handler);

  // Reads the next piece of the input. False once the input is known not to be well-formed;
  // later pieces are then ignored.
  bool Feed(std::string_view piece);

  // The input has ended: whether all of it was one well-formed document. The events handed out
  // before may belong to a document that is not, so decode into something of your own and drop
  // it unless this says true.
  bool Finish();

 private:
  enum class Expect : unsigned char { Value, ValueOrEnd, KeyOrEnd, Key, Colon, CommaOrEnd, Done };
  enum class Token : unsigned char { None, String, Escape, Hex, AfterHigh, Utf8, Literal, Number };
  enum class Digits : unsigned char {
    Sign,
    Zero,
    Whole,
    Point,
    Fraction,
    E,
    ExponentSign,
    Exponent
  };

  void Step(unsigned char c);
  void Between(unsigned char c);
  void InString(unsigned char c);
  void InEscape(unsigned char c);
  void InHex(unsigned char c);
  void AfterHigh(unsigned char c);
  void InUtf8(unsigned char c);
  void InLiteral(unsigned char c);
  void InNumber(unsigned char c);
  void BeginValue(unsigned char c);
  void Open(char kind);
  void Close(char kind);
  void ValueDone();
  void EndNumber();
  void Escaped(char32_t unit);
  void Refeed(std::string_view bytes);
  void Emit(Event::Kind kind);
  void EmitText(std::string_view text);
  void Fail() { failed_ = true; }

  Handler handler_;
  bool failed_ = false;
  std::vector<char> open_;  // '{' or '[' for each open container, outermost first
  Expect expect_ = Expect::Value;
  Token token_ = Token::None;
  bool key_ = false;          // the string being read is a key
  char32_t unit_ = 0;         // the \u escape being read
  int hex_digits_ = 0;        // of unit_ so far
  char32_t high_ = 0;         // a high surrogate waiting for its low half
  std::string held_;          // bytes not yet decided: a UTF-8 sequence, or what follows high_
  std::string_view literal_;  // true, false or null
  std::size_t matched_ = 0;   // of literal_ so far
  Digits digits_ = Digits::Sign;
  bool integral_ = true;  // no fraction or exponent so far
  std::string number_;    // the number's first bytes: enough to read any integer that fits
  std::size_t number_size_ = 0;
};

}  // namespace dynamicdns::json
