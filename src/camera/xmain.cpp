// The transform decoder of one fragment: group table, group parameters, then the blocks.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "camera/detail/state.h"
#include "camera/detail/transform.h"
#include "camera/zan.h"
#include "common/base.h"
#include "common/handles.h"

namespace {

struct BitsFreer {
  void operator()(vornex::camera::bitStruct* b) const noexcept { RyFree(b); }
};

}  // namespace

std::uint8_t* vornex::camera::transform_decomp_main(const std::uint8_t* data, std::int64_t length,
                                                    int lines, int width, int transform_kind,
                                                    int spacing, int groups, int* error) {
  return vornex::camera::transform_decode(data, length, lines, width, transform_kind, spacing,
                                          groups, lines, error);
}

std::uint8_t* vornex::camera::transform_decode(const std::uint8_t* data, std::int64_t length,
                                               int lines, int width, int transform_kind,
                                               int spacing, int groups, std::int64_t kept_lines,
                                               int* error) {
  using vornex::camera::camera_message;
  int local = 0;
  if (error == nullptr) error = &local;
  *error = 0;
  if (lines < 16 || width < 16) return nullptr;
  const std::int64_t columns = width / 16;
  const std::int64_t rows = lines / 16;
  const std::int64_t blocks = columns * rows;
  // Only the rows of blocks that are kept take memory; the header's line count alone
  // never sizes the image.
  const std::int64_t kept_rows = std::clamp<std::int64_t>((kept_lines + 15) / 16, 1, rows);
  const std::int64_t bytes = static_cast<std::int64_t>(width) * kept_rows * 16;

  std::unique_ptr<bitStruct, BitsFreer> bits(initBits(data, length, error));
  if (!bits) return nullptr;
  if (blocks > std::numeric_limits<std::int32_t>::max()) {
    *error = 1031;
    camera_message("read_zan readbits: Unable to read %d bits, error %d", 3, 1031);
    return nullptr;
  }
  // The group table is read first: it proves that the data can hold this many blocks
  // before the image is allocated.
  std::unique_ptr<std::uint8_t, vornex::RyFreer> group_of(
      readGroups(static_cast<std::int32_t>(blocks), bits.get(), error));
  if (!group_of) return nullptr;

  vornex::RyOwned<std::uint8_t> image;
  if (bytes <= std::numeric_limits<std::int32_t>::max()) {
    image.reset(static_cast<std::uint8_t*>(RyMalloc(bytes)));
  }
  if (!image) {
    *error = 1029;
    camera_message("transform_decomp_main: Not enough memory for image, error %d", 1029);
    return nullptr;
  }
  std::vector<std::int64_t> counts;
  try {
    counts.assign(8, 0);
  } catch (const std::bad_alloc&) {
    *error = 1030;
    camera_message("transform_decomp_main: Not enough memory to decoding of image, error %d", 1030);
    return nullptr;
  }
  for (std::int64_t b = 0; b < blocks; ++b) {
    const int g = group_of.get()[b];
    // A block outside the declared groups leaves the whole fragment blank.
    if (g >= groups) {
      std::memset(image.get(), 0, static_cast<std::size_t>(bytes));
      return image.release();
    }
    ++counts[static_cast<std::size_t>(g)];
  }
  if (initBlock(error) != 0) return nullptr;
  std::memset(image.get(), 0, static_cast<std::size_t>(bytes));
  std::array<std::uint8_t, 256> tables{};
  std::array<std::uint8_t, 256> dropped{};  // a block below the kept rows
  for (int g = 0; g < groups && g < 8; ++g) {
    if (counts[static_cast<std::size_t>(g)] == 0) continue;
    // The first field that runs out of data ends the decoding, with one message; the
    // image keeps the blocks decoded before it.
    const std::int32_t base = readBits(16, bits.get(), error);
    if (*error != 0) return image.release();
    const std::int32_t top = readBits(16, bits.get(), error);
    if (*error != 0) return image.release();
    const std::int32_t range = (top - base) & 0xFFFF;
    for (int k = 1; k < 256; ++k) {
      tables[static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(readBits(3, bits.get(), error));
      if (*error != 0) return image.release();
    }
    for (std::int64_t cx = 0; cx < columns; ++cx) {
      for (std::int64_t cy = 0; cy < rows; ++cy) {
        if (group_of.get()[cx * rows + cy] != g) continue;
        if (cy < kept_rows) {
          readBlock(transform_kind, spacing, base, range, tables.data(), static_cast<int>(cx * 16),
                    static_cast<int>(cy * 16), width, image.get(), bits.get(), error);
        } else {
          readBlock(transform_kind, spacing, base, range, tables.data(), 0, 0, 16, dropped.data(),
                    bits.get(), error);
        }
        if (*error != 0) return image.release();
      }
    }
  }
  return image.release();
}
