// The conversion engine's fast kernels: whole runs of values moved at once, each in a
// portable form and, where the processor has them, with vector instructions; which form
// runs is chosen by vornex::simd_level(). Every form gives the same bytes and counts.
// Private to the conversion subsystem.
#ifndef VORNEX_CONVERT_DETAIL_KERNELS_H
#define VORNEX_CONVERT_DETAIL_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace vornex::kernels {

// Reverses the byte order of each of `count` consecutive values of `width` bytes (2, 4 or
// 8) from `src` into `dst`. The two areas must not overlap.
void reverse_bytes(int width, const unsigned char* src, unsigned char* dst, std::size_t count);

// Converts `count` VAX F reals at `src` into single-precision IEEE reals at `dst`, least
// significant byte first when `little_endian`, else most significant first. Returns how
// many values underflowed (VAX exponents 0 and 1 of a value that is not all zero bytes,
// which become +0). The two areas must not overlap.
[[nodiscard]] std::uint32_t vax_f_to_ieee(const unsigned char* src, unsigned char* dst,
                                          std::size_t count, bool little_endian);

}  // namespace vornex::kernels

#endif  // VORNEX_CONVERT_DETAIL_KERNELS_H
