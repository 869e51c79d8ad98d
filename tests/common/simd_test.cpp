// The one choice of fast kernels: the processor's level, capped by VORNEX_SIMD, read once.
#include "common/simd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/simd_cap.h"

namespace {

using vornex::SimdLevel;

SimdLevel lower(SimdLevel a, SimdLevel b) { return a < b ? a : b; }

struct CapCase {
  const char* value;
  SimdLevel cap;
};

// Each name caps the level; any other text leaves the processor's level (names are
// lower case, whole words).
constexpr CapCase kCapCases[] = {
    {"none", SimdLevel::kNone}, {"sse2", SimdLevel::kSse2}, {"ssse3", SimdLevel::kSsse3},
    {"avx", SimdLevel::kAvx},   {"", SimdLevel::kAvx},      {"NONE", SimdLevel::kAvx},
    {"none ", SimdLevel::kAvx}, {"1", SimdLevel::kAvx},     {"avx512", SimdLevel::kAvx},
};

class SimdOverride : public testing::TestWithParam<CapCase> {};

TEST_P(SimdOverride, CapsTheProcessorsLevel) {
  const CapCase& c = GetParam();
  const vornex::test::SimdCap cap(c.value);
  EXPECT_EQ(vornex::simd_level(), lower(c.cap, vornex::simd_level_supported())) << c.value;
  EXPECT_TRUE(vornex::simd_allows(SimdLevel::kNone));
}

INSTANTIATE_TEST_SUITE_P(Values, SimdOverride, testing::ValuesIn(kCapCases));

TEST(SimdLevel, IsTheProcessorsWithoutTheVariable) {
  const vornex::test::SimdCap cap("none");
  unsetenv("VORNEX_SIMD");
  // Read once: a change of the environment alone changes nothing.
  EXPECT_EQ(vornex::simd_level(), SimdLevel::kNone);
  vornex::reread_simd_override();
  EXPECT_EQ(vornex::simd_level(), vornex::simd_level_supported());
}

TEST(SimdLevel, SupportedLevelsRunFromNoneUp) {
  const auto levels = vornex::test::supported_simd_levels();
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.front(), "none");
  EXPECT_EQ(levels.size(), static_cast<std::size_t>(vornex::simd_level_supported()) + 1);
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2.
  EXPECT_GE(vornex::simd_level_supported(), SimdLevel::kSse2);
#endif
}

}  // namespace
