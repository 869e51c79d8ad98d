// Range searches and reductions that the command line cannot reach on their own: the
// signed range search, values that are not numbers, and the sentinel minimum.
#include "driver/scaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/detail/kernels.h"
#include "support/simd_cap.h"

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

// The bytes of the reductions, in one step and row by row, with the kernels capped at each
// level, against the single-precision formulas applied sample by sample after a search
// one sample at a time: random samples with NaNs, infinities, zeros of both signs and
// values past the minimum's floor, in both 16-bit readings.
class ReduceKernels : public testing::TestWithParam<std::string> {};

TEST_P(ReduceKernels, EveryFormAndRowsGiveTheFormulasBytes) {
  const vornex::test::SimdCap cap(GetParam());
  std::mt19937 random(17);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            0.0f,
                            -0.0f,
                            -3e9f,
                            -2147483008.0f,
                            -2147482880.0f,  // the next value above the floor
                            999999.0f,
                            1e30f};
  for (int round = 0; round < 30; ++round) {
    const std::size_t rows = 1 + random() % 40;
    const std::size_t width = 1 + random() % 300;
    const std::size_t n = rows * width;
    std::vector<float> reals(n);
    std::uniform_real_distribution<float> any(-5000.0f, 5000.0f);
    for (float& v : reals)
      v = random() % 9 == 0 ? specials[random() % std::size(specials)] : any(random);
    if (round % 5 == 0) {
      for (float& v : reals) v = -std::fabs(v);  // all below zero: the maximum stays 0
    }
    if (round % 5 == 1 || round % 5 == 2) {
      // Whole numbers over a range of 256 or 512: quotients fall next to whole numbers,
      // where the reduction must divide.
      for (float& v : reals) v = static_cast<float>(random() % (round % 5 == 1 ? 256 : 512));
    }
    // The single-precision formulas, sample by sample, from the one-by-one range search.
    float lo = 999999.0f;
    float hi = 0.0f;
    for (float v : reals) {
      if (v > hi) hi = v;
      if (v < lo && v > -2147483008.0f) lo = v;
    }
    auto block = block_float(reals);
    float found_lo = 0.0f;
    float found_hi = 0.0f;
    vornex::driver::MinMaxFloat(block.data(), static_cast<std::int32_t>(rows),
                                static_cast<std::int32_t>(width), &found_lo, &found_hi);
    EXPECT_EQ(found_lo, lo);
    EXPECT_EQ(found_hi, hi);
    const float range = static_cast<float>(static_cast<double>(hi) - static_cast<double>(lo) +
                                           static_cast<double>(0.000001f));
    const float scale = range / 256.0f;
    std::vector<unsigned char> want(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float q = (reals[i] - lo) / scale;
      if (q == 256.0f) {
        want[i] = 255;
      } else if (q > -9.2233720368547758e18f && q < 9.2233720368547758e18f) {
        want[i] = static_cast<unsigned char>(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(q)) & 0xFF);
      }
    }
    auto whole = block_float(reals);
    vornex::reduce_float(whole.data(), n);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), whole.begin())) << "round " << round;
    auto rowwise = block_float(reals);
    const vornex::ReductionFloat map = vornex::prepare_reduce_float(rowwise.data(), n);
    EXPECT_EQ(map.minimum, lo) << "round " << round;
    EXPECT_EQ(map.scale, scale) << "round " << round;
    for (std::size_t y = 0; y < rows; ++y)
      vornex::reduce_float_run(rowwise.data(), y * width, width, map);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), rowwise.begin())) << "round " << round;

    std::vector<std::int16_t> samples(n);
    for (auto& v : samples)
      v = static_cast<std::int16_t>(round % 2 == 0 ? random() : random() % 4096);
    for (const vornex::SampleSign sign :
         {vornex::SampleSign::kUnsigned, vornex::SampleSign::kSigned}) {
      const bool as_signed = sign == vornex::SampleSign::kSigned;
      std::int32_t minimum = as_signed ? 32767 : 65535;
      std::int32_t maximum = 0;
      for (std::int16_t s : samples) {
        const std::int32_t v =
            as_signed ? std::int32_t{s} : std::int32_t{static_cast<std::uint16_t>(s)};
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
      }
      const float scale16 = static_cast<float>(maximum - minimum + 1) / 256.0f;
      std::vector<unsigned char> want16(n);
      for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t v = as_signed ? std::int32_t{samples[i]}
                                         : std::int32_t{static_cast<std::uint16_t>(samples[i])};
        const float q = static_cast<float>(v - minimum) / scale16;
        want16[i] = static_cast<unsigned char>(static_cast<std::int32_t>(q) & 0xFF);
      }
      auto got = block16(samples);
      const auto map16 =
          std::make_unique<vornex::Reduction16>(vornex::prepare_reduce16(got.data(), n, sign));
      EXPECT_EQ(map16->minimum, minimum) << "round " << round;
      for (std::size_t y = 0; y < rows; ++y)
        vornex::reduce16_run(got.data(), y * width, width, *map16);
      EXPECT_TRUE(std::equal(want16.begin(), want16.end(), got.begin())) << "round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ReduceKernels,
                         testing::ValuesIn(vornex::test::supported_simd_levels()));

// The range kernels at each level look at every sample: in blocks of every length around
// the vector steps, one sample at each place is the only one that can be an end (a larger
// or smaller sample, one at the floor, or not a number).
class RangeKernels : public testing::TestWithParam<std::string> {};

TEST_P(RangeKernels, SeeEverySample) {
  const vornex::test::SimdCap cap(GetParam());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {7e5f, 2e6f, -7e5f, -2147483008.0f, -2147482880.0f, nan};
  for (std::size_t n = 1; n <= 80; ++n) {
    for (std::size_t at = 0; at < n; ++at) {
      for (const float value : values) {
        std::vector<float> reals(n, 5.0f);
        reals[at] = value;
        float lo = 999999.0f;
        float hi = 0.0f;
        for (float v : reals) {
          if (v > hi) hi = v;
          if (v < lo && v > -2147483008.0f) lo = v;
        }
        const auto block = block_float(reals);
        const vornex::kernels::RangeFloat r = vornex::kernels::range_float(block.data(), n);
        ASSERT_EQ(r.minimum, lo) << "n " << n << " at " << at << " value " << value;
        ASSERT_EQ(r.maximum, hi) << "n " << n << " at " << at << " value " << value;
      }
      for (const bool as_signed : {false, true}) {
        for (const std::int16_t value : {std::int16_t{9000}, std::int16_t{-9000}}) {
          std::vector<std::int16_t> samples(n, 300);
          samples[at] = value;
          const std::int32_t low_start = as_signed ? 32767 : 65535;
          std::int32_t lo = low_start;
          std::int32_t hi = 0;
          for (std::int16_t raw : samples) {
            const std::int32_t v = as_signed ? raw : std::int32_t{static_cast<std::uint16_t>(raw)};
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
          const auto block = block16(samples);
          const vornex::kernels::Range16 r =
              vornex::kernels::range16(block.data(), n, as_signed, low_start);
          ASSERT_EQ(r.minimum, lo) << "n " << n << " at " << at << " value " << value;
          ASSERT_EQ(r.maximum, hi) << "n " << n << " at " << at << " value " << value;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, RangeKernels,
                         testing::ValuesIn(vornex::test::supported_simd_levels()));

// Large blocks reduce 16-bit samples through a table of every value where no vector form
// runs: the same bytes as the formula for each sample, with the kernels at each level.
class ReduceLargeBlocks : public testing::TestWithParam<std::string> {};

TEST_P(ReduceLargeBlocks, GiveTheFormulasBytes) {
  const vornex::test::SimdCap cap(GetParam());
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

INSTANTIATE_TEST_SUITE_P(Levels, ReduceLargeBlocks,
                         testing::ValuesIn(vornex::test::supported_simd_levels()));

// The real reduction kernel at every level gives the bytes of its portable form for runs of
// every length around the vector steps, from every start within a step: steps where every
// quotient is safely away from a whole number, and steps where one of them is not (the
// step divides), side by side.
class ReduceFloatRuns : public testing::TestWithParam<std::string> {};

TEST_P(ReduceFloatRuns, MatchThePortableForm) {
  std::mt19937 random(23);
  const std::size_t n = 120;
  std::vector<float> reals(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Whole numbers over a range of 256 give quotients next to whole numbers.
    reals[i] = random() % 4 == 0 ? static_cast<float>(random() % 256)
                                 : static_cast<float>(random() % 100000) / 391.0f;
  }
  reals[17] = std::numeric_limits<float>::quiet_NaN();
  reals[50] = 1e30f;
  const float lo = 0.0f;
  const float scale = (255.75f + 0.000001f) / 256.0f;
  for (std::size_t first = 0; first < 10; ++first) {
    for (std::size_t count = 0; first + count <= n; ++count) {
      auto want = block_float(reals);
      {
        const vornex::test::SimdCap cap("none");
        vornex::kernels::reduce_float(want.data(), first, count, lo, scale);
      }
      const vornex::test::SimdCap cap(GetParam());
      auto got = block_float(reals);
      vornex::kernels::reduce_float(got.data(), first, count, lo, scale);
      ASSERT_EQ(got, want) << "first " << first << " count " << count;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ReduceFloatRuns,
                         testing::ValuesIn(vornex::test::supported_simd_levels()));

}  // namespace
