// Range searches and reductions that the command line cannot reach on their own: the
// signed range search, values that are not numbers, and the sentinel minimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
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
  vornex::driver::MinMax16(b.data(), 1, 3, &lo, &hi, 0);
  EXPECT_EQ(lo, 40);
  EXPECT_EQ(hi, 60);
  auto high = block16({32767, 32767});
  vornex::driver::MinMax16(high.data(), 1, 2, &lo, &hi, 0);
  EXPECT_EQ(lo, 32767);
  EXPECT_EQ(hi, 32767);
}

TEST(MinMax16, SignedReadingNeverTakesTheSentinelAsMinimum) {
  auto b = block16({-32700, -32768, -5, 10});
  std::int32_t lo = 0, hi = 0;
  vornex::driver::MinMax16(b.data(), 2, 2, &lo, &hi, 1);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 10);
}

TEST(MinMaxFloat, NotANumberNeverBecomesEitherEnd) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto b = block_float({nan, 3.0f, nan, 1.0f});
  float lo = 0, hi = 0;
  vornex::driver::MinMaxFloat(b.data(), 1, 4, &lo, &hi);
  EXPECT_EQ(lo, 1.0f);
  EXPECT_EQ(hi, 3.0f);
}

TEST(MinMaxFloat, AllLargeSamplesKeepTheStartingMinimum) {
  auto b = block_float({2e6f, 3e6f});
  float lo = 0, hi = 0;
  vornex::driver::MinMaxFloat(b.data(), 1, 2, &lo, &hi);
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

namespace {

// Reducing with the extremes known from the conversion, row by row, gives the bytes of the
// one-step reductions that search the block themselves: random samples with NaNs,
// infinities, zeros of both signs and values past the minimum's floor, in both 16-bit
// readings.
TEST(Reduce, KnownExtremesAndRowsGiveTheSameBytes) {
  std::mt19937 random(17);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            0.0f,
                            -0.0f,
                            -3e9f,
                            -2147483008.0f,
                            999999.0f,
                            1e30f};
  for (int round = 0; round < 30; ++round) {
    const std::size_t rows = 1 + random() % 40;
    const std::size_t width = 1 + random() % 300;
    const std::size_t n = rows * width;
    std::vector<float> reals(n);
    std::uniform_real_distribution<float> any(-5000.0f, 5000.0f);
    for (float& v : reals) v = random() % 9 == 0 ? specials[random() % std::size(specials)] : any(random);
    if (round % 5 == 0) {
      for (float& v : reals) v = -std::fabs(v);  // all below zero: the maximum stays 0
    }
    if (round % 5 == 1 || round % 5 == 2) {
      // Whole numbers over a range of 256 or 512: quotients fall next to whole numbers,
      // where the reduction must divide.
      for (float& v : reals) v = static_cast<float>(random() % (round % 5 == 1 ? 256 : 512));
    }
    auto expected = block_float(reals);
    vornex::reduce_float(expected.data(), n);
    // The single-precision formulas, sample by sample, from the one-by-one range search.
    float lo = 999999.0f;
    float hi = 0.0f;
    for (float v : reals) {
      if (v > hi) hi = v;
      if (v < lo && v > -2147483008.0f) lo = v;
    }
    const float range = static_cast<float>(static_cast<double>(hi) - static_cast<double>(lo) +
                                           static_cast<double>(0.000001f));
    const float scale = range / 256.0f;
    for (std::size_t i = 0; i < n; ++i) {
      const float q = (reals[i] - lo) / scale;
      unsigned char b = 0;
      if (q == 256.0f) {
        b = 255;
      } else if (q > -9.2233720368547758e18f && q < 9.2233720368547758e18f) {
        b = static_cast<unsigned char>(static_cast<std::uint64_t>(static_cast<std::int64_t>(q)) & 0xFF);
      }
      ASSERT_EQ(expected[i], b) << "round " << round << " sample " << i << " " << reals[i];
    }
    vornex::KnownRangeFloat known{-std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::infinity()};
    for (float v : reals) {
      if (v > known.maximum) known.maximum = v;
      if (v < known.minimum_above_floor && v > -2147483008.0f) known.minimum_above_floor = v;
    }
    auto rowwise = block_float(reals);
    const vornex::ReductionFloat map = vornex::prepare_reduce_float(rowwise.data(), n, &known);
    for (std::size_t y = 0; y < rows; ++y) vornex::reduce_float_run(rowwise.data(), y * width, width, map);
    EXPECT_TRUE(std::equal(rowwise.begin(), rowwise.begin() + static_cast<long>(n), expected.begin()))
        << "round " << round;

    std::vector<std::int16_t> samples(n);
    for (auto& v : samples) v = static_cast<std::int16_t>(round % 2 == 0 ? random() : random() % 4096);
    for (const vornex::SampleSign sign : {vornex::SampleSign::kUnsigned, vornex::SampleSign::kSigned}) {
      auto want = block16(samples);
      vornex::reduce16(want.data(), n, sign);
      vornex::KnownRange16 range{std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::min()};
      for (std::int16_t s : samples) {
        const std::int32_t v = sign == vornex::SampleSign::kSigned
                                   ? std::int32_t{s}
                                   : std::int32_t{static_cast<std::uint16_t>(s)};
        range.minimum = std::min(range.minimum, v);
        range.maximum = std::max(range.maximum, v);
      }
      auto got = block16(samples);
      const auto map16 = std::make_unique<vornex::Reduction16>(
          vornex::prepare_reduce16(got.data(), n, sign, &range));
      for (std::size_t y = 0; y < rows; ++y) vornex::reduce16_run(got.data(), y * width, width, *map16);
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(n), want.begin()))
          << "round " << round;
    }
  }
}

// Large blocks reduce 16-bit samples through a table of every value: the same bytes as
// the formula for each sample.
TEST(Reduce, SixteenBitTableGivesTheFormulasBytes) {
  std::mt19937 random(3);
  const std::size_t n = 300000;  // above the size from which the table is used
  std::vector<std::int16_t> samples(n);
  for (auto& v : samples) v = static_cast<std::int16_t>(random() % 30000 + 100);
  auto block = block16(samples);
  vornex::reduce16(block.data(), n, vornex::SampleSign::kUnsigned);
  std::int32_t lo = 32767, hi = 0;
  for (auto v : samples) {
    lo = std::min<std::int32_t>(lo, v);
    hi = std::max<std::int32_t>(hi, v);
  }
  const float scale = static_cast<float>(hi - lo + 1) / 256.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const float q = static_cast<float>(samples[i] - lo) / scale;
    ASSERT_EQ(block[i], static_cast<unsigned char>(static_cast<std::int32_t>(q) & 0xFF)) << i;
  }
}

}  // namespace
