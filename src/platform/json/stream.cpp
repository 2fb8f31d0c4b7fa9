// StreamReader: a byte-at-a-time reader with the grammar of JSON and the repairs of Parse
// (json.cpp), with a fast path for the runs of string bytes that stand for themselves. The few
// bytes that cannot be judged yet (a UTF-8 sequence, the escape after a high surrogate) are held,
// and when they turn out not to belong together they are read again one by one, as Parse's repair
// does.
#include "platform/json/stream.h"

#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "platform/text/text.h"
#include "platform/text/utf8.h"

namespace dynamicdns::json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A sign and the 20 digits of the largest 64-bit integer: a longer integer fits in none.
constexpr std::size_t kLongestInteger = 21;

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Printable ASCII but the quote and the backslash: a string byte that stands for itself.
bool IsPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The bytes of the UTF-8 sequence that c begins; 0 when no valid sequence begins with it.
std::size_t SequenceWidth(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// A byte inside a string that is read as U+FFFD on its own, whatever follows it.
bool IsStray(unsigned char c) { return c >= 0x80 && SequenceWidth(c) == 0; }

// The length of the run at pos of string bytes that stand for themselves: plain ASCII and whole
// valid UTF-8 characters.
std::size_t PlainRun(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.size()) {
    const auto c = static_cast<unsigned char>(s[end]);
    if (IsPlain(c)) {
      ++end;
      continue;
    }
    if (c < 0x80) break;
    const text::Rune rune = text::DecodeRune(s, end);
    if (rune.width == 0) break;
    end += rune.width;
  }
  return end - pos;
}

std::size_t StrayRun(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.size() && IsStray(static_cast<unsigned char>(s[end]))) ++end;
  return end - pos;
}

}  // namespace

StreamReader::StreamReader(Handler handler) : handler_(std::move(handler)) {}

bool StreamReader::Feed(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size() && !failed_) {
    if (token_ == Token::String) {
      if (const std::size_t run = PlainRun(piece, i); run > 0) {
        EmitText(piece.substr(i, run));
        i += run;
        continue;
      }
      if (std::size_t stray = StrayRun(piece, i); stray > 0) {
        i += stray;
        // Handed out in pieces of a bounded size, read as one U+FFFD per byte.
        static const std::string kReplacements = [] {
          std::string text;
          for (int n = 0; n < 256; ++n) text += kReplacement;
          return text;
        }();
        while (stray > 0) {
          const std::size_t n = std::min<std::size_t>(stray, 256);
          EmitText(std::string_view(kReplacements).substr(0, n * kReplacement.size()));
          stray -= n;
        }
        continue;
      }
    }
    Step(static_cast<unsigned char>(piece[i++]));
  }
  return !failed_;
}

bool StreamReader::Finish() {
  if (!failed_ && token_ == Token::Number) {
    const bool complete = digits_ == Digits::Zero || digits_ == Digits::Whole ||
                          digits_ == Digits::Fraction || digits_ == Digits::Exponent;
    if (complete) {
      EndNumber();
    } else {
      Fail();
    }
  }
  return !failed_ && token_ == Token::None && expect_ == Expect::Done;
}

void StreamReader::Step(unsigned char c) {
  switch (token_) {
    case Token::None:
      return Between(c);
    case Token::String:
      return InString(c);
    case Token::Escape:
      return InEscape(c);
    case Token::Hex:
      return InHex(c);
    case Token::AfterHigh:
      return AfterHigh(c);
    case Token::Utf8:
      return InUtf8(c);
    case Token::Literal:
      return InLiteral(c);
    case Token::Number:
      return InNumber(c);
  }
}

void StreamReader::Between(unsigned char c) {
  if (IsSpace(c)) return;
  switch (expect_) {
    case Expect::Value:
      return BeginValue(c);
    case Expect::ValueOrEnd:
      if (c == ']') return Close('[');
      return BeginValue(c);
    case Expect::KeyOrEnd:
      if (c == '}') return Close('{');
      [[fallthrough]];
    case Expect::Key:
      if (c != '"') return Fail();
      key_ = true;
      token_ = Token::String;
      return Emit(Event::Kind::BeginKey);
    case Expect::Colon:
      if (c != ':') return Fail();
      expect_ = Expect::Value;
      return;
    case Expect::CommaOrEnd:
      if (c == ',') {
        expect_ = open_.back() == '{' ? Expect::Key : Expect::Value;
        return;
      }
      if (c == '}') return Close('{');
      if (c == ']') return Close('[');
      return Fail();
    case Expect::Done:
      return Fail();
  }
}

void StreamReader::BeginValue(unsigned char c) {
  switch (c) {
    case '{':
    case '[':
      return Open(static_cast<char>(c));
    case '"':
      key_ = false;
      token_ = Token::String;
      return Emit(Event::Kind::BeginString);
    case 't':
      literal_ = "true";
      break;
    case 'f':
      literal_ = "false";
      break;
    case 'n':
      literal_ = "null";
      break;
    default:
      if (c != '-' && !IsDigit(c)) return Fail();
      token_ = Token::Number;
      digits_ = c == '-' ? Digits::Sign : c == '0' ? Digits::Zero : Digits::Whole;
      integral_ = true;
      number_.assign(1, static_cast<char>(c));
      return;
  }
  token_ = Token::Literal;
  matched_ = 1;
}

void StreamReader::Open(char kind) {
  if (open_.size() >= kMaxDepth) return Fail();
  open_.push_back(kind);
  expect_ = kind == '{' ? Expect::KeyOrEnd : Expect::ValueOrEnd;
  Emit(kind == '{' ? Event::Kind::BeginObject : Event::Kind::BeginArray);
}

void StreamReader::Close(char kind) {
  if (open_.empty() || open_.back() != kind) return Fail();
  open_.pop_back();
  Emit(kind == '{' ? Event::Kind::EndObject : Event::Kind::EndArray);
  ValueDone();
}

void StreamReader::ValueDone() { expect_ = open_.empty() ? Expect::Done : Expect::CommaOrEnd; }

void StreamReader::InString(unsigned char c) {
  if (c == '"') {
    token_ = Token::None;
    Emit(Event::Kind::EndText);
    if (key_) {
      expect_ = Expect::Colon;
    } else {
      ValueDone();
    }
  } else if (c == '\\') {
    token_ = Token::Escape;
  } else if (c < 0x20) {
    Fail();
  } else if (c < 0x80) {
    const char byte = static_cast<char>(c);
    EmitText(std::string_view(&byte, 1));
  } else if (SequenceWidth(c) == 0) {
    EmitText(kReplacement);
  } else {
    held_.assign(1, static_cast<char>(c));
    token_ = Token::Utf8;
  }
}

void StreamReader::InUtf8(unsigned char c) {
  if (!IsContinuation(c)) {
    // The held bytes are no character: the first reads as U+FFFD, the rest are read again.
    std::string again = held_.substr(1);
    again += static_cast<char>(c);
    held_.clear();
    token_ = Token::String;
    EmitText(kReplacement);
    return Refeed(again);
  }
  held_ += static_cast<char>(c);
  if (held_.size() < SequenceWidth(static_cast<unsigned char>(held_[0]))) return;
  token_ = Token::String;
  std::string bytes = std::move(held_);
  held_.clear();
  if (text::DecodeRune(bytes, 0).width == bytes.size()) return EmitText(bytes);
  EmitText(kReplacement);
  const std::string again = bytes.substr(1);
  Refeed(again);
}

void StreamReader::InEscape(unsigned char c) {
  token_ = Token::String;
  switch (c) {
    case '"':
      return EmitText("\"");
    case '\\':
      return EmitText("\\");
    case '/':
      return EmitText("/");
    case 'b':
      return EmitText("\b");
    case 'f':
      return EmitText("\f");
    case 'n':
      return EmitText("\n");
    case 'r':
      return EmitText("\r");
    case 't':
      return EmitText("\t");
    case 'u':
      token_ = Token::Hex;
      unit_ = 0;
      hex_digits_ = 0;
      return;
    default:
      return Fail();
  }
}

void StreamReader::InHex(unsigned char c) {
  const int digit = text::HexValue(static_cast<char>(c));
  if (digit < 0) return Fail();
  unit_ = unit_ * 16 + static_cast<char32_t>(digit);
  if (++hex_digits_ == 4) Escaped(unit_);
}

void StreamReader::Escaped(char32_t unit) {
  if (IsHighSurrogate(unit)) {
    high_ = unit;
    held_.clear();
    token_ = Token::AfterHigh;
    return;
  }
  token_ = Token::String;
  if (IsLowSurrogate(unit)) return EmitText(kReplacement);  // without its high half
  std::string text;
  text::AppendRune(text, unit);
  EmitText(text);
}

void StreamReader::AfterHigh(unsigned char c) {
  const std::size_t at = held_.size();
  const bool fits = at == 0   ? c == '\\'
                    : at == 1 ? c == 'u'
                              : text::HexValue(static_cast<char>(c)) >= 0;
  if (fits) {
    held_ += static_cast<char>(c);
    if (held_.size() < 6) return;
    char32_t low = 0;
    for (std::size_t i = 2; i < 6; ++i) {
      low = low * 16 + static_cast<char32_t>(text::HexValue(held_[i]));
    }
    if (IsLowSurrogate(low)) {
      held_.clear();
      token_ = Token::String;
      std::string text;
      text::AppendRune(text, 0x10000 + ((high_ - 0xD800) << 10) + (low - 0xDC00));
      return EmitText(text);
    }
  }
  // The high surrogate has no low half: it reads as U+FFFD, and what followed it is read again.
  std::string again = std::move(held_);
  held_.clear();
  if (!fits) again += static_cast<char>(c);
  token_ = Token::String;
  EmitText(kReplacement);
  Refeed(again);
}

void StreamReader::Refeed(std::string_view bytes) {
  for (const char c : bytes) {
    if (failed_) return;
    Step(static_cast<unsigned char>(c));
  }
}

void StreamReader::InLiteral(unsigned char c) {
  if (c != static_cast<unsigned char>(literal_[matched_])) return Fail();
  if (++matched_ < literal_.size()) return;
  token_ = Token::None;
  if (literal_ == "null") {
    Emit(Event::Kind::Null);
  } else {
    Event event;
    event.kind = Event::Kind::Boolean;
    event.boolean = literal_ == "true";
    handler_(event);
  }
  ValueDone();
}

void StreamReader::InNumber(unsigned char c) {
  const bool digit = IsDigit(c);
  const bool exponent = c == 'e' || c == 'E';
  std::optional<Digits> next;
  switch (digits_) {
    case Digits::Sign:
      if (!digit) return Fail();
      next = c == '0' ? Digits::Zero : Digits::Whole;
      break;
    case Digits::Zero:
    case Digits::Whole:
      if (digit && digits_ == Digits::Whole) next = Digits::Whole;
      if (c == '.') next = Digits::Point;
      if (exponent) next = Digits::E;
      break;
    case Digits::Point:
      if (!digit) return Fail();
      next = Digits::Fraction;
      break;
    case Digits::Fraction:
      if (digit) next = Digits::Fraction;
      if (exponent) next = Digits::E;
      break;
    case Digits::E:
      if (c == '+' || c == '-') next = Digits::ExponentSign;
      [[fallthrough]];
    case Digits::ExponentSign:
      if (digit) next = Digits::Exponent;
      if (!next) return Fail();
      break;
    case Digits::Exponent:
      if (digit) next = Digits::Exponent;
      break;
  }
  if (!next) {
    // The byte after the number: the number is complete, and the byte is read as what follows.
    EndNumber();
    return Between(c);
  }
  digits_ = *next;
  if (!digit) integral_ = false;
  if (number_.size() <= kLongestInteger) number_ += static_cast<char>(c);
}

// What Parse makes of a number: an integer that fits 64 bits, signed or not, is one; anything
// else, a fraction, an exponent or a larger integer, a float.
void StreamReader::EndNumber() {
  token_ = Token::None;
  Event event;
  event.kind = Event::Kind::Number;
  event.number = Value::Kind::Float;
  if (integral_ && number_.size() <= kLongestInteger) {
    const char* first = number_.data();
    const char* last = first + number_.size();
    if (number_[0] == '-') {
      if (std::from_chars(first, last, event.integer).ec == std::errc()) {
        event.number = Value::Kind::Integer;
      }
    } else if (std::from_chars(first, last, event.unsigned_).ec == std::errc()) {
      if (event.unsigned_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        event.number = Value::Kind::Integer;
        event.integer = static_cast<std::int64_t>(event.unsigned_);
        event.unsigned_ = 0;
      } else {
        event.number = Value::Kind::Unsigned;
      }
    }
  }
  handler_(event);
  ValueDone();
}

void StreamReader::Emit(Event::Kind kind) {
  Event event;
  event.kind = kind;
  handler_(event);
}

void StreamReader::EmitText(std::string_view text) {
  Event event;
  event.kind = Event::Kind::Text;
  event.text = text;
  handler_(event);
}

}  // namespace dynamicdns::json
