// The group table of a transform-coded fragment: 3 bits a block.
#include "camera/detail/state.h"
#include "camera/zan.h"
#include "common/base.h"

std::uint8_t* vornex::camera::readGroups(std::int32_t count, bitStruct* bits, int* error) {
  int local = 0;
  if (error == nullptr) error = &local;
  if (count <= 0 || bits == nullptr) return nullptr;
  // A table longer than the data cannot be read; refuse it before allocating for it.
  const std::int64_t available =
      (bits->length - bits->next_byte) * 8 + static_cast<std::int64_t>(bits->bit_count);
  if (available < static_cast<std::int64_t>(count) * 3) {
    *error = 1031;
    vornex::camera::camera_message("read_zan readbits: Unable to read %d bits, error %d", 3, 1031);
    return nullptr;
  }
  auto* groups = static_cast<std::uint8_t*>(RyMalloc(count));
  if (groups == nullptr) {
    *error = 1023;
    vornex::camera::camera_message(
        "read_zan readGroups: Not enough memory for decoding of image, error %d", 1023);
    return nullptr;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    groups[i] = static_cast<std::uint8_t>(readBits(3, bits, error));
  }
  return groups;
}
