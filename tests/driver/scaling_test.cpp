// Range searches and reductions that the command line cannot reach on their own: the
// signed range search, values that are not numbers, and the sentinel minimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "driver/scaling.h"

namespace {

std::vector<unsigned char> block16(const std::vector<std::int16_t>& v) {
  std::vector<unsigned char> out(v.size() * 2);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

std::vector<unsigned char> block_float(const std::vector<float>& v) {
  std::vector<unsigned char> out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

TEST(MinMax16, UnsignedReadingStartsFromZeroAnd32767) {
  auto b = block16({40, 50, 60});
  std::int32_t lo = -1, hi = -1;
  MinMax16(b.data(), 1, 3, &lo, &hi, 0);
  EXPECT_EQ(lo, 40);
  EXPECT_EQ(hi, 60);
  auto high = block16({32767, 32767});
  MinMax16(high.data(), 1, 2, &lo, &hi, 0);
  EXPECT_EQ(lo, 32767);
  EXPECT_EQ(hi, 32767);
}

TEST(MinMax16, SignedReadingNeverTakesTheSentinelAsMinimum) {
  auto b = block16({-32700, -32768, -5, 10});
  std::int32_t lo = 0, hi = 0;
  MinMax16(b.data(), 2, 2, &lo, &hi, 1);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 10);
}

TEST(MinMaxFloat, NotANumberNeverBecomesEitherEnd) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto b = block_float({nan, 3.0f, nan, 1.0f});
  float lo = 0, hi = 0;
  MinMaxFloat(b.data(), 1, 4, &lo, &hi);
  EXPECT_EQ(lo, 1.0f);
  EXPECT_EQ(hi, 3.0f);
}

TEST(MinMaxFloat, AllLargeSamplesKeepTheStartingMinimum) {
  auto b = block_float({2e6f, 3e6f});
  float lo = 0, hi = 0;
  MinMaxFloat(b.data(), 1, 2, &lo, &hi);
  EXPECT_EQ(lo, 999999.0f);
  EXPECT_EQ(hi, 3e6f);
}

TEST(ReduceFloat, SentinelSamplesKeepTheLowBitsOfTheirOwnQuotient) {
  // -3e9 is below the sentinel, so the minimum stays 0 and the maximum 255: scale is
  // (255 + 1e-6) / 256 and the sentinel's quotient is a large negative number.
  auto b = block_float({0.0f, 255.0f, -3e9f, 128.0f});
  vornex::reduce_float(b.data(), 4);
  const float scale = static_cast<float>(255.0 + static_cast<double>(0.000001f)) / 256.0f;
  const float q = -3e9f / scale;
  const auto expected = static_cast<unsigned char>(static_cast<std::int64_t>(q) & 0xFF);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 255);
  EXPECT_EQ(b[2], expected);
  EXPECT_EQ(b[3], 128);
}

TEST(ReduceFloat, NotANumberAndInfinitiesGiveZero) {
  const float inf = std::numeric_limits<float>::infinity();
  auto b = block_float({0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), -inf});
  vornex::reduce_float(b.data(), 4);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 255);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 0);
}

}  // namespace
