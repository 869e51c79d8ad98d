// The camera decompressor's fast kernels, portable and vector forms side by side.
#include "camera/detail/kernels.h"

#include <algorithm>
#include <cstring>

#include "common/simd.h"

#if defined(VORNEX_X86_SIMD)
#include <emmintrin.h>
#endif

namespace vornex::kernels {
namespace {

#if defined(VORNEX_X86_SIMD)
// Sixteen bytes a step: the sums of absolute differences from zero are the sums of each
// half, in two 64-bit lanes that cannot overflow. Adds the sum of the bytes it took to
// `total` and returns how many it took.
std::int64_t byte_sum_sse2(const std::uint8_t* bytes, std::int64_t count, std::uint64_t& total) {
  __m128i lanes16 = _mm_setzero_si128();
  std::int64_t i = 0;
  for (; count - i >= 16; i += 16) {
    __m128i bytes16;
    std::memcpy(&bytes16, bytes + i, sizeof bytes16);
    lanes16 = _mm_add_epi64(lanes16, _mm_sad_epu8(bytes16, _mm_setzero_si128()));
  }
  total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes16)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes16, lanes16)));
  return i;
}
#endif

}  // namespace

std::uint64_t byte_sum(const std::uint8_t* bytes, std::int64_t count) {
  std::uint64_t total = 0;
  if (bytes == nullptr || count <= 0) return total;
  std::int64_t i = 0;
#if defined(VORNEX_X86_SIMD)
  if (simd_allows(SimdLevel::kSse2)) i = byte_sum_sse2(bytes, count, total);
#endif
  // The portable form: eight bytes a step into four 16-bit lanes; each step adds at most
  // 2 x 255 to a lane, so 128 steps cannot overflow one.
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFu;
  while (count - i >= 8) {
    const std::int64_t steps = std::min<std::int64_t>((count - i) / 8, 128);
    std::uint64_t lanes = 0;
    for (std::int64_t s = 0; s < steps; ++s, i += 8) {
      const std::uint8_t* p = bytes + i;
      const std::uint64_t word = std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) |
                                 (std::uint64_t{p[2]} << 16) | (std::uint64_t{p[3]} << 24) |
                                 (std::uint64_t{p[4]} << 32) | (std::uint64_t{p[5]} << 40) |
                                 (std::uint64_t{p[6]} << 48) | (std::uint64_t{p[7]} << 56);
      lanes += (word & kLowBytes) + ((word >> 8) & kLowBytes);
    }
    total += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
  }
  for (; i < count; ++i) total += bytes[i];
  return total;
}

}  // namespace vornex::kernels
