// Scaling a picture down by area averaging, row by row.
#ifndef VORNEX_DRIVER_SCALE_DOWN_H
#define VORNEX_DRIVER_SCALE_DOWN_H

#include <cstdint>
#include <memory>

#include "driver/picture.h"

namespace vornex::driver {

// The shape a picture of `width` × `height` takes when its longer side is brought down to
// at most `max_side`: both sides multiplied by max_side / longer side and rounded down,
// each at least 1. A picture that fits already keeps its shape.
[[nodiscard]] PictureShape scaled_shape(const PictureShape& shape, std::int64_t max_side);

// A sink that hands `inner` the picture scaled down to scaled_shape(shape, max_side). Every
// output sample is the mean of the input area it covers, each input sample weighted by the
// part of it inside that area, rounded to the nearest integer (halves up); when a side
// shrinks by a whole factor k, that is the exact rounded mean of k × k samples. Holds two
// rows of sums of the output's width, nothing that grows with the input.
[[nodiscard]] std::unique_ptr<PictureSink> make_scale_down_sink(std::unique_ptr<PictureSink> inner,
                                                                std::int64_t max_side);

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_SCALE_DOWN_H
