// The Clementine inverse transform in each of its forms (one column, four or eight columns
// at a time) against the straightforward one: the same pixels for coefficients of every
// size, special values included.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "decoders/clementine_reference.h"
#include "decoders/detail/kernels.h"
#include "support/simd_cap.h"

namespace {

class ClementineInverseTransform : public testing::TestWithParam<std::string> {};

TEST_P(ClementineInverseTransform, GivesTheReferencePixels) {
  const vornex::test::SimdCap cap(GetParam());
  std::mt19937 random(5);
  // Coefficients as reconstruction makes them (value x step, up to 256 x 4096), small
  // ones near the rounding points, and values no image gives.
  const float specials[] = {0.0f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            1048576.0f,
                            -1048576.0f,
                            1020.0f,
                            -1020.0f};
  std::uniform_real_distribution<float> wide(-1048576.0f, 1048576.0f);
  std::uniform_real_distribution<float> narrow(-600.0f, 600.0f);
  alignas(32) std::array<float, 64> f{};
  std::array<std::uint8_t, 64> form{};
  std::array<std::uint8_t, 64> reference{};
  for (int round = 0; round < 200000; ++round) {
    for (std::size_t k = 0; k < 64; ++k) {
      const unsigned pick = random() % 16;
      if (pick == 0) {
        f[k] = specials[random() % std::size(specials)];
      } else if (pick < 4) {
        f[k] = wide(random);
      } else if (pick < 10) {
        f[k] = narrow(random);
      } else {
        f[k] = 0.0f;  // most coefficients of a block are zero
      }
    }
    // Whole rows of zeros (of both signs), which the transform may pass over.
    if (round % 4 == 1) {
      for (std::size_t v = 0; v < 8; ++v) {
        if (random() % 3 != 0) continue;
        for (std::size_t u = 0; u < 8; ++u) f[8 * v + u] = (random() & 1) != 0 ? -0.0f : 0.0f;
      }
    }
    // Only the DC coefficient set: every pixel equals DC / 8 + 128, which sweeps the
    // rounding points.
    if (round % 4 == 0) {
      f.fill(0.0f);
      f[0] = static_cast<float>(round % 20000) * 0.125f - 1250.0f;
    }
    vornex::test::reference_inverse_transform(f, reference);
    vornex::kernels::idct_block(f.data(), 0xFFu, nullptr, form.data(), 8);
    ASSERT_EQ(form, reference) << "round " << round;
    // Rows taken from sums worked out before give the same pixels as rows summed afresh.
    vornex::kernels::IdctRowSums base[8];
    for (int v = 0; v < 8; ++v) vornex::kernels::idct_row_sums(f.data() + 8 * v, base[v]);
    vornex::kernels::idct_block(f.data(), random() & 0xFFu, base, form.data(), 8);
    ASSERT_EQ(form, reference) << "round " << round << ", rows from sums";
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ClementineInverseTransform,
                         testing::ValuesIn(vornex::test::supported_simd_levels()));

}  // namespace
