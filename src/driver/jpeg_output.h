// Baseline grayscale JPEG output to standard output.
#ifndef VORNEX_DRIVER_JPEG_OUTPUT_H
#define VORNEX_DRIVER_JPEG_OUTPUT_H

#include <cstdint>
#include <functional>

// Compresses `lines` rows of `line_samples` bytes from `bytes` as one grayscale component
// at the given quality to standard output, then closes standard output. A fatal error of
// the JPEG library ends the process with exit code 1 after the library's message.
namespace vornex::driver {
void WriteJpeg(std::int32_t lines, std::int32_t line_samples, unsigned char* bytes, int quality);
}  // namespace vornex::driver

namespace vornex {

// WriteJpeg that calls `prepare_row(y)` (when given) just before row y is compressed, so
// that the row's bytes can be made in place while they are still in the cache.
void write_jpeg_rows(std::int32_t lines, std::int32_t line_samples, unsigned char* bytes,
                     int quality, const std::function<void(std::int32_t)>& prepare_row);

}  // namespace vornex

#endif  // VORNEX_DRIVER_JPEG_OUTPUT_H
