// The transform decoder of one fragment, keeping only its first lines.
#ifndef VORNEX_CAMERA_DETAIL_TRANSFORM_H
#define VORNEX_CAMERA_DETAIL_TRANSFORM_H

#include <cstdint>

namespace vornex::camera {

// Decodes a transform-coded fragment of `lines` x `width` pixels as transform_decomp_main
// does, but the image returned (RyMalloc) holds only its first `kept_lines` lines, rounded
// up to whole 16-line rows of blocks: the blocks below are decoded, for the stream's sake,
// and dropped. `kept_lines` above `lines` keeps them all. Null as transform_decomp_main.
std::uint8_t* transform_decode(const std::uint8_t* data, std::int64_t length, int lines, int width,
                               int transform_kind, int spacing, int groups, std::int64_t kept_lines,
                               int* error);

}  // namespace vornex::camera

#endif  // VORNEX_CAMERA_DETAIL_TRANSFORM_H
