// Builders for compressed image files: previous-pixel byte streams and HFD files whose label,
// encoding histogram and lines are all variable-length records.
#ifndef VORNEX_TESTS_SUPPORT_IMAGE_FILES_H
#define VORNEX_TESTS_SUPPORT_IMAGE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/hfd_encoder.h"

namespace vornex::test {

// The previous-pixel escape for an absolute value: 255, then the value most significant byte first.
std::string previous_pixel_escape(std::int16_t value);

// Previous-pixel bytes of `samples`: the first sample and every sample that differs from the one
// before by more than 127 as an escape, the others as one byte (difference + 127).
std::string previous_pixel_bytes(const std::vector<std::int16_t>& samples);

// An HFD image file: a label in variable-length records, then the encoding histogram, then one
// record per coded line.
struct HfdLayout {
  std::vector<std::vector<std::uint8_t>> lines;  // the pixels, every line equally long
  std::string item_type = "VAX_INTEGER";         // VAX_INTEGER, LSB_INTEGER or MSB_INTEGER
  bool with_histogram = true;
  int histogram_record_bytes = 999;              // the histogram is cut into such records
  std::vector<std::vector<std::uint8_t>> coded;  // coded lines to store instead, if any
  std::vector<std::int32_t> counts;              // histogram counts to store instead, if any
};

struct HfdFile {
  std::string bytes;
  std::vector<std::string> image_keywords;  // "NAME = VALUE" in label order
  HfdCounts counts{};                       // the histogram stored (and coded with)
};

HfdFile hfd_file(const HfdLayout& layout);

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_IMAGE_FILES_H
