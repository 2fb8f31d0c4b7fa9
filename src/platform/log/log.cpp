#include "platform/log/log.h"

#include <cstdio>

namespace dynamicdns::log {

std::string Timestamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(text, n);
}

namespace {

bool EndsUrl(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\'' || c == '"' || c == '`' ||
         c == '<' || c == '>';
}

}  // namespace

std::string WithoutCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (std::size_t mark = text.find("://"); mark != std::string_view::npos;
       mark = text.find("://", done)) {
    const std::size_t begin = mark + 3;
    std::size_t end = begin;
    while (end < text.size() && !EndsUrl(text[end])) ++end;
    const std::size_t at = text.substr(begin, end - begin).rfind('@');
    out.append(text.substr(done, begin - done));
    done = at == std::string_view::npos ? begin : begin + at + 1;
  }
  out.append(text.substr(done));
  return out;
}

std::string Stamped(std::string_view text) {
  std::string line = Timestamp(std::time(nullptr));
  line += ' ';
  line += WithoutCredentials(text);
  line += '\n';
  return line;
}

void Line(std::string_view text) {
  const std::string line = Stamped(text);
  // One write call, so that the line is not interleaved with other output.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace dynamicdns::log
