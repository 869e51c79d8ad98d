// The fragment checksum: an 8-bit ones'-complement sum over header, data and checksum byte.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "camera/detail/checksum.h"
#include "camera/zan.h"

namespace vornex::camera {

std::uint64_t byte_sum(const std::uint8_t* bytes, std::int64_t count) {
  std::uint64_t total = 0;
  if (bytes == nullptr || count <= 0) return total;
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFu;
  std::int64_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step: the sums of absolute differences from zero are the sums of each
  // half, in two 64-bit lanes that cannot overflow.
  __m128i lanes16 = _mm_setzero_si128();
  for (; count - i >= 16; i += 16) {
    __m128i bytes16;
    std::memcpy(&bytes16, bytes + i, sizeof bytes16);
    lanes16 = _mm_add_epi64(lanes16, _mm_sad_epu8(bytes16, _mm_setzero_si128()));
  }
  total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes16)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes16, lanes16)));
#endif
  // Eight bytes a step into four 16-bit lanes; each step adds at most 2 x 255 to a lane,
  // so 128 steps cannot overflow one.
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

bool checksum_passes(std::uint64_t total) {
  while (total >= 256) total = (total & 0xFF) + (total >> 8);
  return total == 0xFF;
}

}  // namespace vornex::camera

int vornex::camera::CheckSum(const std::uint8_t* header, const std::uint8_t* data,
                             std::int64_t data_length, std::uint8_t checksum) {
  const std::uint64_t total = std::uint64_t{checksum} + vornex::camera::byte_sum(header, 62) +
                              vornex::camera::byte_sum(data, data_length);
  return vornex::camera::checksum_passes(total) ? 1 : 0;
}
