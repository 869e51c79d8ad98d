// The picture path on several threads: the range pass over a band and the mapping of its
// rows, split among the driver's worker threads.
#ifndef VORNEX_DRIVER_PARALLEL_H
#define VORNEX_DRIVER_PARALLEL_H

#include <cstddef>
#include <cstdint>

#include "driver/picture.h"

namespace vornex::driver {

// Lets `map` observe `count` native samples. With more than one thread, and a map that
// makes range parts, the samples are cut into one run per thread, each observed in a part
// of its own, and the parts merged in order; otherwise map.observe sees them in one call.
void observe_band(SampleMap& map, const unsigned char* samples, std::size_t count, int threads);

// Maps `count` rows of `width` native samples in place, rows `stride` bytes apart (each
// row's picture samples at the start of the row), on up to `threads` threads.
void map_rows(SampleMap& map, unsigned char* rows, std::size_t count, std::size_t width,
              std::size_t stride, int threads);

// How many rows of `width` samples to map at once before handing them to the sink: 1 with
// one thread (each row is compressed while it is still in the cache), enough for every
// thread to have several runs of work otherwise.
[[nodiscard]] std::int32_t rows_per_band(std::size_t width, int threads);

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_PARALLEL_H
