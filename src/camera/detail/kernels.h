// The camera decompressor's fast kernels: the byte sum of the fragment checksum, in a
// portable form and with vector instructions where the processor has them; which form
// runs is chosen by vornex::simd_level(). Private to the camera decompressor.
#ifndef VORNEX_CAMERA_DETAIL_KERNELS_H
#define VORNEX_CAMERA_DETAIL_KERNELS_H

#include <cstdint>

namespace vornex::kernels {

// The sum of `count` bytes at `bytes` (0 when null or `count` is not positive).
[[nodiscard]] std::uint64_t byte_sum(const std::uint8_t* bytes, std::int64_t count);

}  // namespace vornex::kernels

#endif  // VORNEX_CAMERA_DETAIL_KERNELS_H
