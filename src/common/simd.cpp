// The run-time choice of fast kernels: the processor's vector instructions, found once,
// and the VORNEX_SIMD cap.
#include "common/simd.h"

#include <cstdlib>
#include <cstring>

namespace vornex {
namespace {

SimdLevel processor_level() {
#if defined(VORNEX_X86_SIMD)
  // The level may be asked for while static objects are constructed, before the
  // compiler's own detection has run.
  __builtin_cpu_init();
  // An AVX processor also needs the system to save its 256-bit registers; the compiler's
  // check includes that.
  if (__builtin_cpu_supports("avx") && __builtin_cpu_supports("ssse3")) return SimdLevel::kAvx;
  if (__builtin_cpu_supports("ssse3")) return SimdLevel::kSsse3;
  return SimdLevel::kSse2;
#else
  return SimdLevel::kNone;
#endif
}

// The cap VORNEX_SIMD names, or the highest level when it names none.
SimdLevel requested_cap() {
  const char* value = std::getenv("VORNEX_SIMD");
  if (value == nullptr) return SimdLevel::kAvx;
  struct Name {
    const char* text;
    SimdLevel level;
  };
  constexpr Name kNames[] = {{"none", SimdLevel::kNone},
                             {"sse2", SimdLevel::kSse2},
                             {"ssse3", SimdLevel::kSsse3},
                             {"avx", SimdLevel::kAvx}};
  for (const Name& name : kNames) {
    if (std::strcmp(value, name.text) == 0) return name.level;
  }
  return SimdLevel::kAvx;
}

}  // namespace

namespace simd_detail {

int g_level = -1;

SimdLevel find_level() {
  const SimdLevel supported = simd_level_supported();
  const SimdLevel cap = requested_cap();
  const SimdLevel level = cap < supported ? cap : supported;
  g_level = static_cast<int>(level);
  return level;
}

}  // namespace simd_detail

SimdLevel simd_level_supported() {
  static const SimdLevel level = processor_level();
  return level;
}

void reread_simd_override() { (void)simd_detail::find_level(); }

bool simd_allows_avx2() {
#if defined(VORNEX_X86_SIMD)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has && simd_allows(SimdLevel::kAvx);
#else
  return false;
#endif
}

}  // namespace vornex
