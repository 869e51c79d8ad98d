// The picture of an image object: its band read through a line source, mapped and written
// to a sink a band of lines at a time.
#ifndef VORNEX_DRIVER_CONVERT_PICTURE_H
#define VORNEX_DRIVER_CONVERT_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "driver/picture.h"
#include "label/tev.h"

namespace vornex::driver {

// The largest picture a JPEG holds, in samples each way.
inline constexpr std::int64_t kMostJpegSamples = 65500;
// The exit code of an image larger than that.
inline constexpr int kExitTooLarge = 26;
// About how many bytes of native samples are read, mapped and written as one band: small
// enough to stay in the cache between the read and the map (measured: 2 MiB bands make
// 32-bit pictures 10 % slower).
inline constexpr std::int64_t kBandBytes = std::int64_t{256} << 10;

// What the run makes of the band's samples: the map (from the samples' bits, their
// converted SAMPLE_TYPE and the band's sample count), the sink the picture goes to, and
// the largest picture the sink's format holds (0: no limit) after scaling down to at most
// `max_side` samples (0: as it is).
struct PictureSetup {
  std::function<std::unique_ptr<SampleMap>(int sample_bits, const char* sample_type,
                                           std::size_t total)>
      make_map;
  std::function<std::unique_ptr<PictureSink>()> make_sink;
  std::int64_t most_samples = kMostJpegSamples;
  std::int64_t max_side = 0;
  int threads = 1;  // threads for the range pass and the mapping of rows
  // True when 8-bit samples need no range pass (the map takes them in one pass); their
  // band then need not be held.
  bool eight_bits_in_one_pass = false;
};

// Reads band `band` (from 1) of `image_node`, maps it and writes the picture as `setup`
// says. Ends the process with the converter's exit code when the image cannot be read or
// converted; returns when the picture is written.
void convert_picture(TEVTREE* image_node, std::int32_t band, const PictureSetup& setup);

// The picture of a band already read whole (`block`, `lines` × `line_samples` samples of
// `sample_bits` bits, converted to `sample_type`): the dimension checks, then each row
// mapped in place and written.
void convert_block(unsigned char* block, std::int64_t block_bytes, TEVTREE* described,
                   const char* sample_type, const PictureSetup& setup);

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_CONVERT_PICTURE_H
