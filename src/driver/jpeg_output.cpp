// Baseline grayscale JPEG output to standard output, through the IJG 6b interface.
#include "driver/jpeg_output.h"

#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace vornex {

void write_jpeg_rows(std::int32_t lines, std::int32_t line_samples, unsigned char* bytes,
                     int quality, const std::function<void(std::int32_t)>& prepare_row) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The standard error manager writes the library's message to standard error and ends
  // the process with exit code 1 on a fatal error (an empty image among them).
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, stdout);
  cinfo.image_width = static_cast<JDIMENSION>(line_samples < 0 ? 0 : line_samples);
  cinfo.image_height = static_cast<JDIMENSION>(lines < 0 ? 0 : lines);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    if (prepare_row) prepare_row(static_cast<std::int32_t>(cinfo.next_scanline));
    JSAMPROW row = bytes + static_cast<std::size_t>(cinfo.next_scanline) *
                               static_cast<std::size_t>(line_samples);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::fclose(stdout);
  jpeg_destroy_compress(&cinfo);
}

}  // namespace vornex

void vornex::driver::WriteJpeg(std::int32_t lines, std::int32_t line_samples, unsigned char* bytes,
                               int quality) {
  vornex::write_jpeg_rows(lines, line_samples, bytes, quality, {});
}
