// Baseline grayscale JPEG output of a whole block of bytes to standard output.
#include "driver/jpeg_output.h"

#include <cstddef>
#include <cstdio>

#include "driver/picture.h"

void vornex::driver::WriteJpeg(std::int32_t lines, std::int32_t line_samples, unsigned char* bytes,
                               int quality) {
  const auto sink = make_jpeg_sink(stdout, quality);
  sink->begin({line_samples, lines, 8});
  const std::size_t width = line_samples > 0 ? static_cast<std::size_t>(line_samples) : 0;
  for (std::int32_t y = 0; y < lines && width > 0; ++y) {
    sink->write_rows(bytes + static_cast<std::size_t>(y) * width, 1);
  }
  sink->finish();
  std::fclose(stdout);
}
