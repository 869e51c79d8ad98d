// The HFD running sums in each of their forms against a plain sum, for lines of every
// length near the vector steps and at every alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decoders/detail/kernels.h"
#include "support/simd_cap.h"

namespace {

class RunningByteSums : public testing::TestWithParam<std::string> {};

TEST_P(RunningByteSums, MatchAPlainSumModulo256) {
  const vornex::test::SimdCap cap(GetParam());
  std::mt19937 random(23);
  std::vector<unsigned char> line(200);
  for (std::int32_t count = 0; count <= 120; ++count) {
    for (std::size_t from = 0; from < 16; from += 5) {
      for (auto& b : line) b = static_cast<unsigned char>(random());
      std::vector<unsigned char> want(line.begin() + static_cast<long>(from), line.end());
      for (std::int32_t i = 1; i < count; ++i) {
        want[static_cast<std::size_t>(i)] = static_cast<unsigned char>(
            want[static_cast<std::size_t>(i) - 1] + want[static_cast<std::size_t>(i)]);
      }
      vornex::kernels::running_byte_sums(line.data() + from, count);
      ASSERT_EQ(std::vector<unsigned char>(line.begin() + static_cast<long>(from), line.end()),
                want)
          << "count " << count << " from " << from;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RunningByteSums,
                         testing::ValuesIn(vornex::test::supported_simd_levels()));

}  // namespace
