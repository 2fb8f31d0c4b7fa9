// A source of random bits for timing: seeded once per process by the kernel, then cheap to draw
// from. Not for secrets.
#pragma once

#include <cstdint>

namespace dynamicdns::random {

struct Source {
  std::uint64_t state = 0;
};

// A source seeded with getrandom(2), which never blocks here: before the kernel's pool is ready
// (early at boot) the seed comes from the clocks and the process id instead, which still
// differ between the hosts of a fleet.
Source Seeded();

// The next 64 bits of the source (SplitMix64).
std::uint64_t Next(Source& source);

}  // namespace dynamicdns::random
