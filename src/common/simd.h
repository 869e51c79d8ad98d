// The one choice of fast kernels: which vector instructions the kernels of every subsystem
// may use, found once from the processor and capped by the VORNEX_SIMD environment variable.
#ifndef VORNEX_COMMON_SIMD_H
#define VORNEX_COMMON_SIMD_H

#include <cstdint>

// Vector forms of the kernels are compiled where the compiler targets x86 with SSE2 (every
// x86-64 processor has it) and understands per-function target attributes, with which the
// SSSE3 and AVX forms are built beside the baseline ones.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VORNEX_X86_SIMD 1
#endif

namespace vornex {

// Levels in increasing order; each includes the ones below it. kNone is the portable form
// of every kernel, written without vector instructions.
enum class SimdLevel : std::uint8_t { kNone = 0, kSse2 = 1, kSsse3 = 2, kAvx = 3 };

namespace simd_detail {
// The level once found, or -1 before.
extern int g_level;
[[nodiscard]] SimdLevel find_level();
}  // namespace simd_detail

// The highest level the kernels may use: the highest that this build has forms for and
// the processor supports, lowered to the one VORNEX_SIMD names ("none", "sse2", "ssse3" or
// "avx"; any other value, or none, leaves it as it is). Found at the first call; the
// environment is not read again.
[[nodiscard]] inline SimdLevel simd_level() {
  const int level = simd_detail::g_level;
  return level >= 0 ? static_cast<SimdLevel>(level) : simd_detail::find_level();
}

// True when kernels may use the instructions of `level`.
[[nodiscard]] inline bool simd_allows(SimdLevel level) { return simd_level() >= level; }

// True when kernels may use AVX2 as well: the AVX level is allowed and the processor has
// AVX2 (the AVX level's kernels use its 256-bit integer forms where it is there).
[[nodiscard]] bool simd_allows_avx2();

// The level of the processor and build alone, whatever VORNEX_SIMD says.
[[nodiscard]] SimdLevel simd_level_supported();

// Reads VORNEX_SIMD again, for tests that run each form of a kernel in one process.
void reread_simd_override();

}  // namespace vornex

#endif  // VORNEX_COMMON_SIMD_H
