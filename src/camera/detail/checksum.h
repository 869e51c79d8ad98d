// The fragment checksum in pieces: byte sums that add up, folded once at the end.
#ifndef VORNEX_CAMERA_DETAIL_CHECKSUM_H
#define VORNEX_CAMERA_DETAIL_CHECKSUM_H

#include <cstdint>

#include "camera/detail/kernels.h"

namespace vornex::camera {

// The sum of `count` bytes at `bytes` (none when null): the camera's byte-sum kernel.
using kernels::byte_sum;

// True when the 8-bit ones'-complement fold of `total` is 0xFF: the fragment passes.
bool checksum_passes(std::uint64_t total);

}  // namespace vornex::camera

#endif  // VORNEX_CAMERA_DETAIL_CHECKSUM_H
