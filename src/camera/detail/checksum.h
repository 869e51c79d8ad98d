// The fragment checksum in pieces: byte sums that add up, folded once at the end.
#ifndef VORNEX_CAMERA_DETAIL_CHECKSUM_H
#define VORNEX_CAMERA_DETAIL_CHECKSUM_H

#include <cstdint>

namespace vornex::camera {

// The sum of `count` bytes at `bytes` (none when null).
std::uint64_t byte_sum(const std::uint8_t* bytes, std::int64_t count);

// True when the 8-bit ones'-complement fold of `total` is 0xFF: the fragment passes.
bool checksum_passes(std::uint64_t total);

}  // namespace vornex::camera

#endif  // VORNEX_CAMERA_DETAIL_CHECKSUM_H
