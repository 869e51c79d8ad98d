// Baseline grayscale JPEG output to standard output.
#ifndef VORNEX_DRIVER_JPEG_OUTPUT_H
#define VORNEX_DRIVER_JPEG_OUTPUT_H

#include <cstdint>

// Compresses `lines` rows of `line_samples` bytes from `bytes` as one grayscale component
// at the given quality to standard output, then closes standard output. A fatal error of
// the JPEG library ends the process with exit code 1 after the library's message.
namespace vornex::driver {
void WriteJpeg(std::int32_t lines, std::int32_t line_samples, unsigned char* bytes, int quality);
}  // namespace vornex::driver

#endif  // VORNEX_DRIVER_JPEG_OUTPUT_H
