// The predictive decoder of a whole image, line by line from the gathered fragment data.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "access/ry.h"
#include "camera/detail/predictive.h"
#include "camera/detail/state.h"
#include "camera/zan.h"

std::uint8_t* predictive_decomp_main(const std::uint8_t* data, std::int64_t length, int lines,
                                     int width, int sync_pattern, int horizontal, int vertical,
                                     int* lines_decoded, int* error, int* error_count) {
  using vornex::camera::camera_message;
  using vornex::camera::LineResult;
  int local_lines = 0;
  int local_error = 0;
  int local_count = 0;
  if (lines_decoded == nullptr) lines_decoded = &local_lines;
  if (error == nullptr) error = &local_error;
  if (error_count == nullptr) error_count = &local_count;
  *lines_decoded = 0;
  *error = 0;
  if (data == nullptr) length = 0;
  if (lines <= 0 || width <= 0) return nullptr;

  std::vector<std::uint8_t> current;
  std::vector<std::uint8_t> above;
  try {
    current.resize(static_cast<std::size_t>(width));
  } catch (const std::bad_alloc&) {
    *error = 1019;
    camera_message(
        "read_zan predictive_decomp_main: Unable to get enough memory for line buffers, error %d",
        1019);
    return nullptr;
  }
  try {
    above.resize(static_cast<std::size_t>(width));
  } catch (const std::bad_alloc&) {
    *error = 1020;
    camera_message(
        "read_zan predictive_decomp_main: Unable to get enough memory for line buffers, error %d",
        1020);
    return nullptr;
  }
  // Every line takes at least `width` bits of data, so no more lines than that can be
  // decoded whatever the header claims; the image is sized by the data really there.
  const std::int64_t possible = std::max<std::int64_t>(length, 0) * 8 / width + 1;
  const std::int64_t capacity = std::min<std::int64_t>(lines, possible);
  const std::int64_t bytes = capacity * width;
  std::uint8_t* image = nullptr;
  if (bytes <= std::numeric_limits<std::int32_t>::max()) {
    image = static_cast<std::uint8_t*>(RyMalloc(static_cast<std::int32_t>(bytes)));
  }
  if (image == nullptr) {
    *error = 1021;
    camera_message("read_zan predictive_decomp_main: can't get memory for output image, error %d",
                   1021);
    return nullptr;
  }

  const vornex::camera::PredictiveTree& tree = vornex::camera::camera_state().tree;
  vornex::camera::PredictiveStream stream(data, std::max<std::int64_t>(length, 0));
  // The lookup of the tree's codes, made once for the image (it is rebuilt for every
  // image since the table can change between images).
  auto lookup = std::make_unique<vornex::camera::PredictiveLookup>();
  vornex::camera::build_lookup(tree, *lookup);
  stream.use_lookup(lookup.get());
  for (int y = 0; y < lines; ++y) {
    LineResult result = LineResult::kEndOfData;
    if (y < capacity) {
      if (y % 128 == 0) {
        result =
            vornex::camera::decompSYNC(stream, width, sync_pattern, current.data(), above.data());
      } else if (horizontal != 0 && vertical != 0) {
        result =
            vornex::camera::decompXPREDYPRED(stream, tree, width, current.data(), above.data());
      } else if (horizontal != 0) {
        result = vornex::camera::decompXPRED(stream, tree, width, current.data());
      } else {
        result = vornex::camera::decompYPRED(stream, tree, width, current.data(), above.data());
      }
    }
    if (result != LineResult::kOk) {
      if (result == LineResult::kLostSync) camera_message("lost sync, line %d -- ", y);
      ++*error_count;
      *lines_decoded = y;
      *error = 1033;
      camera_message("predictive_decomp_main tried to read past EOF, error %d", 1033);
      return image;
    }
    std::memcpy(image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                current.data(), static_cast<std::size_t>(width));
  }
  *lines_decoded = lines;
  return image;
}
