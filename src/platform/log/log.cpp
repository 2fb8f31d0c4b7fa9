#include "platform/log/log.h"

#include <cstdio>
#include <cstdlib>

namespace dynamicdns::log {

std::string Timestamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(text, n);
}

void Line(std::string_view text) {
  std::string line = Timestamp(std::time(nullptr));
  line += ' ';
  line += text;
  line += '\n';
  // One write call, so that the line is not interleaved with other output.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Fatal(std::string_view text) {
  std::fflush(stdout);
  Line(text);
  std::exit(1);
}

}  // namespace dynamicdns::log
