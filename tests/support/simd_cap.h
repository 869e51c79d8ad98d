// Test helpers for the fast kernels: running a scope with the kernels capped at one level
// (through VORNEX_SIMD, for the code in this process and the programs it starts), and the
// levels this processor and build can run.
#ifndef VORNEX_TESTS_SUPPORT_SIMD_CAP_H
#define VORNEX_TESTS_SUPPORT_SIMD_CAP_H

#include <optional>
#include <string>
#include <vector>

#include "common/simd.h"

namespace vornex::test {

// Sets VORNEX_SIMD to `level` ("none", "sse2", "ssse3", "avx") while it lives, and makes
// the kernels of this process read it again; the value before (or its absence) comes back
// on destruction.
class SimdCap {
 public:
  explicit SimdCap(const std::string& level);
  ~SimdCap();
  SimdCap(const SimdCap&) = delete;
  SimdCap& operator=(const SimdCap&) = delete;

 private:
  std::optional<std::string> before_;
};

// The VORNEX_SIMD name of a level.
[[nodiscard]] const char* simd_name(SimdLevel level);

// The names of the levels this processor and build support, "none" first; a kernel
// tested at each of them has had every one of its forms run.
[[nodiscard]] std::vector<std::string> supported_simd_levels();

// The names of every level, "none" first, for tables of cases (a cap above what the
// processor has runs the highest form it has).
inline constexpr const char* kSimdLevelNames[] = {"none", "sse2", "ssse3", "avx"};

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_SIMD_CAP_H
