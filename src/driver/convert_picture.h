// The picture of an image object: its band read through a line source, mapped and written
// to a sink a band of lines at a time.
#ifndef VORNEX_DRIVER_CONVERT_PICTURE_H
#define VORNEX_DRIVER_CONVERT_PICTURE_H

#include <cstdint>
#include <cstdio>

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

// Reads the first band of `image_node`, maps it with the classic map and writes the JPEG
// at `quality` to `out`. Ends the process with the converter's exit code when the image
// cannot be read or converted; returns when the picture is written.
void convert_picture(TEVTREE* image_node, std::FILE* out, int quality);

}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_CONVERT_PICTURE_H
