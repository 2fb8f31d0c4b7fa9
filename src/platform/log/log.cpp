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

std::string Stamped(std::string_view text) {
  std::string line = Timestamp(std::time(nullptr));
  line += ' ';
  line += text;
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
