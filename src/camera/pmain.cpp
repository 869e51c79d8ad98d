// The predictive decoder's entry points: predictive_decomp_main, which keeps the whole
// image, and predictive_decode_lines, which hands the lines on as they are decoded. Both
// run a PredictiveImageDecoder.
#include <algorithm>
#include <cstring>
#include <limits>

#include "camera/detail/predictive.h"
#include "camera/detail/predictive_image_decoder.h"
#include "camera/detail/state.h"
#include "camera/zan.h"
#include "common/base.h"
#include "common/handles.h"

// The three result pointers must not be null here, unlike in predictive_decomp_main. The sink may
// already have received lines when this returns false.
bool vornex::camera::predictive_decode_lines(const std::uint8_t* data, std::int64_t length,
                                             const PredictiveSource* source, int lines, int width,
                                             int sync_pattern, int horizontal, int vertical,
                                             const PredictiveSink& sink, int* lines_decoded,
                                             int* error, int* error_count) {
  PredictiveImageOptions options;
  options.data = data;
  options.length = length;
  options.source = source;
  options.lines = lines;
  options.width = width;
  options.sync_pattern = sync_pattern;
  options.mode = prediction_mode(horizontal, vertical);
  PredictiveImageDecoder decoder(options, sink);
  const bool done = decoder.run();
  *lines_decoded = decoder.lines_decoded();
  // Written only on failure, so the caller must set *error beforehand; *error_count is likewise
  // added to, not reset.
  if (decoder.error() != 0) *error = decoder.error();
  *error_count += decoder.errors_counted();
  return done;
}

// Returns a buffer from RyMalloc that the caller then owns, or null for an empty size, lack of
// memory or a failed run.
std::uint8_t* vornex::camera::predictive_decomp_main(const std::uint8_t* data, std::int64_t length,
                                                     int lines, int width, int sync_pattern,
                                                     int horizontal, int vertical,
                                                     int* lines_decoded, int* error,
                                                     int* error_count) {
  using vornex::camera::camera_message;
  int local_lines = 0;
  int local_error = 0;
  int local_count = 0;
  if (lines_decoded == nullptr) lines_decoded = &local_lines;
  if (error == nullptr) error = &local_error;
  if (error_count == nullptr) error_count = &local_count;
  *lines_decoded = 0;
  *error = 0;
  if (data == nullptr) length = 0;
  // Null with *error still 0 marks a size that is not positive; the test also keeps width from
  // being a zero divisor below.
  if (lines <= 0 || width <= 0) return nullptr;

  // The image is sized by the lines the data can hold, whatever the header claims.
  const std::int64_t possible = std::max<std::int64_t>(length, 0) * 8 / width + 1;
  // Allows one line per `width` bits of data, plus one. With 100 bytes and width 160 that is 800 /
  // 160 + 1 = 6 lines, even if 4000 are claimed.
  const std::int64_t capacity = std::min<std::int64_t>(lines, possible);
  const std::int64_t bytes = capacity * width;
  vornex::RyOwned<std::uint8_t> image;
  // A larger image is never requested: the handle stays empty and the case is reported as lack of
  // memory, error 1021.
  if (bytes <= std::numeric_limits<std::int32_t>::max()) {
    image.reset(static_cast<std::uint8_t*>(RyMalloc(bytes)));
  }
  if (!image) {
    *error = 1021;
    camera_message("read_zan predictive_decomp_main: can't get memory for output image, error %d",
                   1021);
    return nullptr;
  }
  std::int64_t at = 0;  // bytes of the image filled
  const vornex::camera::PredictiveSink into_image = [&](const std::uint8_t* block, int count) {
    // The decoder is still given the full `lines`, which may exceed the capacity, so each block is
    // cut to the space left. Once the image is full, n is 0 and further blocks are dropped.
    const std::int64_t n = std::min<std::int64_t>(std::int64_t{count} * width, bytes - at);
    std::memcpy(image.get() + at, block, static_cast<std::size_t>(n));
    at += n;
  };
  vornex::camera::PredictiveImageOptions options;
  options.data = data;
  options.length = length;
  options.lines = lines;
  options.width = width;
  options.sync_pattern = sync_pattern;
  options.mode = vornex::camera::prediction_mode(horizontal, vertical);
  vornex::camera::PredictiveImageDecoder decoder(options, into_image);
  const bool done = decoder.run();
  *lines_decoded = decoder.lines_decoded();
  *error = decoder.error();
  *error_count += decoder.errors_counted();
  // The line count and errors are stored before this test, so a caller that gets null can still
  // see how far decoding came.
  if (!done) return nullptr;
  return image.release();
}
