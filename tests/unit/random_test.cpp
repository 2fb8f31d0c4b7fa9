/*
 * Pins the generator to a fixed sequence and checks that separately seeded sources differ.
 */
#include "platform/random/random.h"

#include <gtest/gtest.h>

#include <set>

namespace dynamicdns::random {
namespace {

TEST(RandomTest, NextIsSplitMix64) {
  // The generator's published first outputs for the seed 0.
  Source source;
  EXPECT_EQ(Next(source), 0xe220a8397b1dcdafu);
  EXPECT_EQ(Next(source), 0x6e789e6aa1b965f4u);
  EXPECT_EQ(Next(source), 0x06c45d188009454fu);
}

TEST(RandomTest, EverySeededSourceStartsElsewhere) {
  std::set<std::uint64_t> firsts;
  for (int i = 0; i < 8; ++i) {
    Source source = Seeded();
    firsts.insert(Next(source));
  }
  // The set drops repeats, so 8 entries mean that no two sources began with the same output.
  EXPECT_EQ(firsts.size(), 8u);
}

}  // namespace
}  // namespace dynamicdns::random
