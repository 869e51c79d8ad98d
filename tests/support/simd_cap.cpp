// Capping the fast kernels for a scope of a test.
#include "support/simd_cap.h"

#include <cstdlib>

namespace vornex::test {

SimdCap::SimdCap(const std::string& level) {
  // The old value is copied before setenv, which may overwrite or free the text getenv points to.
  if (const char* value = std::getenv("VORNEX_SIMD")) before_ = value;
  setenv("VORNEX_SIMD", level.c_str(), 1);
  reread_simd_override();
}

SimdCap::~SimdCap() {
  // An unset variable and an empty one are different states, so absence is restored by unsetting.
  if (before_) {
    setenv("VORNEX_SIMD", before_->c_str(), 1);
  } else {
    unsetenv("VORNEX_SIMD");
  }
  reread_simd_override();
}

const char* simd_name(SimdLevel level) {
  switch (level) {
    case SimdLevel::kNone:
      return "none";
    case SimdLevel::kSse2:
      return "sse2";
    case SimdLevel::kSsse3:
      return "ssse3";
    case SimdLevel::kAvx:
      return "avx";
  }
  return "none";
}

std::vector<std::string> supported_simd_levels() {
  std::vector<std::string> names;
  const int top = static_cast<int>(simd_level_supported());
  // Counting up from 0 relies on the enumerators being consecutive and starting with kNone.
  for (int level = 0; level <= top; ++level) {
    names.emplace_back(simd_name(static_cast<SimdLevel>(level)));
  }
  return names;
}

}  // namespace vornex::test
