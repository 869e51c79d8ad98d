// Pass-through of uncompressed fragments and memory reads.
#ifndef VORNEX_CAMERA_DETAIL_DECOMP_NONE_H
#define VORNEX_CAMERA_DETAIL_DECOMP_NONE_H

#include <cstdint>
#include <cstdio>
#include <span>

namespace vornex::camera {

// Writes all of `data` to `out`, then zero bytes up to `expected` bytes in all; the zero
// bytes never take the fragment past `limit` bytes. Returns the bytes really written.
std::int64_t decompNONE(std::FILE* out, std::span<const std::uint8_t> data, std::int64_t expected,
                        std::int64_t limit);

// Writes `count` zero bytes to `out`; returns the bytes really written.
std::int64_t write_zeros(std::FILE* out, std::int64_t count);

}  // namespace vornex::camera

#endif  // VORNEX_CAMERA_DETAIL_DECOMP_NONE_H
