// The fragment checksum: the byte sum in pieces against a plain sum, and the fold.
#include "camera/detail/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "camera/zan.h"
#include "support/simd_cap.h"

// The camera decompressor's own names.
using namespace vornex::camera;

namespace {

std::uint64_t plain_sum(const std::uint8_t* bytes, std::int64_t count) {
  std::uint64_t total = 0;
  for (std::int64_t i = 0; i < count; ++i) total += bytes[i];
  return total;
}

class ByteSum : public testing::TestWithParam<std::string> {};

// Each form of the kernel: the portable one alone and with the vector steps.
TEST_P(ByteSum, MatchesAPlainSumAtAnyLengthAndPlace) {
  const vornex::test::SimdCap cap(GetParam());
  std::mt19937 rng(5);
  std::vector<std::uint8_t> data(5000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (std::int64_t length = 0; length <= 2100; length += 1 + length / 50) {
    for (std::int64_t from = 0; from < 17; ++from) {
      ASSERT_EQ(vornex::camera::byte_sum(data.data() + from, length),
                plain_sum(data.data() + from, length))
          << length << " from " << from;
    }
  }
  EXPECT_EQ(vornex::camera::byte_sum(nullptr, 10), 0u);
  EXPECT_EQ(vornex::camera::byte_sum(data.data(), -1), 0u);
}

TEST_P(ByteSum, LongRunsOfTheLargestByteDoNotOverflow) {
  const vornex::test::SimdCap cap(GetParam());
  const std::vector<std::uint8_t> data((1 << 20) + 3, 0xFF);
  EXPECT_EQ(vornex::camera::byte_sum(data.data(), static_cast<std::int64_t>(data.size())),
            std::uint64_t{255} * data.size());
}

INSTANTIATE_TEST_SUITE_P(Kernels, ByteSum,
                         testing::ValuesIn(vornex::test::supported_simd_levels()));

TEST(CheckSum, PassesWhenTheFoldedSumIsAllOnes) {
  std::vector<std::uint8_t> header(62, 0);
  std::vector<std::uint8_t> data = {0x80, 0x7F};  // 0xFF with a zero checksum byte
  EXPECT_EQ(CheckSum(header.data(), data.data(), 2, 0), 1);
  EXPECT_EQ(CheckSum(header.data(), data.data(), 2, 1), 0);
  // 0x1FE folds to 0xFF: carries are added back in
  data = {0xFF, 0xFF};
  EXPECT_EQ(CheckSum(header.data(), data.data(), 2, 0), 1);
  EXPECT_FALSE(vornex::camera::checksum_passes(0));
  EXPECT_TRUE(vornex::camera::checksum_passes(0xFF));
  EXPECT_TRUE(vornex::camera::checksum_passes(0xFF00));  // 0xFF + 0x00 after one fold
}

}  // namespace
