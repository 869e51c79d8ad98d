// The object access library's fast kernels: the previous-pixel decoding of eight bytes at
// a time with vector instructions, where the processor has them; which form runs is
// chosen by vornex::simd_level(). Private to the object access library.
#ifndef VORNEX_ACCESS_DETAIL_KERNELS_H
#define VORNEX_ACCESS_DETAIL_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace vornex::kernels {

// The byte that opens an absolute 16-bit value in previous-pixel data.
inline constexpr std::uint8_t kPreviousPixelEscape = 255;

// Decodes previous-pixel data `p` (`n` bytes) from byte `i`, which starts a sample, eight
// bytes a step while sixteen are left and eight samples fit: the samples (native 16-bit)
// are written from `out` + 2 x `count` on, `count` and `previous` (the last sample) kept up
// to date; nothing is written at or past sample `capacity`. Returns the place of the next
// sample. Where no vector form may run, or too few bytes are left, nothing is decoded and
// `i` is returned: the caller's portable steps then decode every sample, to the same
// values.
[[nodiscard]] std::size_t previous_pixel_groups(const std::uint8_t* p, std::size_t n, std::size_t i,
                                                unsigned char* out, std::int32_t capacity,
                                                std::int32_t& count, std::int16_t& previous);

}  // namespace vornex::kernels

#endif  // VORNEX_ACCESS_DETAIL_KERNELS_H
