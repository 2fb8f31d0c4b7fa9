#include "platform/text/credentials.h"

namespace dynamicdns::text {
namespace {

constexpr std::string_view kSchemeEnd = "://";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSchemeByte(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// What a message puts right before a URL it quotes.
bool OpensUrl(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\'' || c == '"' || c == '`' ||
         c == '(' || c == '<' || c == '[' || c == '{' || c == '=';
}

// Where the scheme of a URL whose "://" is at mark begins, when that is the start of a URL
// rather than a "://" inside a password; npos otherwise.
std::size_t SchemeStart(std::string_view text, std::size_t mark) {
  std::size_t start = mark;
  while (start > 0 && IsSchemeByte(text[start - 1])) --start;
  if (start == mark || !IsAsciiLetter(text[start])) return std::string_view::npos;
  if (start > 0 && !OpensUrl(text[start - 1])) return std::string_view::npos;
  return start;
}

// Where the URL after `from` starts, or the end of the text.
std::size_t NextUrl(std::string_view text, std::size_t from) {
  for (std::size_t mark = text.find(kSchemeEnd, from); mark != std::string_view::npos;
       mark = text.find(kSchemeEnd, mark + 1)) {
    if (const std::size_t start = SchemeStart(text, mark); start != std::string_view::npos) {
      return start;
    }
  }
  return text.size();
}

}  // namespace

std::string WithoutCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t mark = text.find(kSchemeEnd); mark != std::string_view::npos;
       mark = text.find(kSchemeEnd, done)) {
    const std::size_t begin = mark + kSchemeEnd.size();
    const std::size_t end = NextUrl(text, begin);
    const std::size_t at = text.substr(begin, end - begin).rfind('@');
    out.append(text.substr(done, begin - done));
    done = at == std::string_view::npos ? begin : begin + at + 1;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace dynamicdns::text
