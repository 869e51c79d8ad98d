// Previous-pixel decompression for the image handles: records of the image's stream are
// decoded into the handle's buffer, the escape state carried in the handle from one record
// to the next. It belongs to the object access library rather than the decoders since it
// works on the library's streams and image handles.
#ifndef VORNEX_ACCESS_DETAIL_PREVIOUS_PIXEL_H
#define VORNEX_ACCESS_DETAIL_PREVIOUS_PIXEL_H

#include <cstdint>

#include "access/ry.h"

namespace vornex::access {

// Returns the handle to the image's first sample with nothing decoded.
void restart_previous_pixel(image_handle& h);

// Decodes previous-pixel records until sample `target` (counted from 0 in line order) is
// in the handle's buffer. Returns the index of the buffer's first sample, or -1 after the
// message.
[[nodiscard]] std::int64_t decode_up_to(RY_Object* record, image_handle& h, std::int64_t target);

}  // namespace vornex::access

#endif  // VORNEX_ACCESS_DETAIL_PREVIOUS_PIXEL_H
