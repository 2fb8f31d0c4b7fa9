#include "platform/random/random.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace dynamicdns::random {
namespace {

std::uint64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

Source Seeded() {
  Source source;
  if (getrandom(&source.state, sizeof source.state, GRND_NONBLOCK) == sizeof source.state) {
    return source;
  }
  // Mixed through the generator so that close seeds still give unrelated sequences.
  source.state = Nanoseconds(CLOCK_REALTIME);
  source.state ^= Next(source) + Nanoseconds(CLOCK_BOOTTIME);
  source.state ^= Next(source) + static_cast<std::uint64_t>(getpid());
  return source;
}

std::uint64_t Next(Source& source) {
  std::uint64_t z = (source.state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace dynamicdns::random
