// Fuzz target: a whole converter run below the command line. The input is one file with an
// attached label (or a GIF picture); RyParseLabelFile reads its label and RyReadImage
// reads the first image object through the streams, file keywords, plans, engine and
// decoders, and the samples are reduced to bytes as for the JPEG.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "access/ry.h"
#include "driver/scaling.h"
#include "fuzz/fuzz_support.h"
#include "label/tev.h"

namespace {

bool contains(const char* text, const char* part) {
  return text != nullptr && std::strstr(text, part) != nullptr;
}

// The reduction the converter applies before the JPEG is written.
void reduce(RY_Object* image, TEVTREE* node) {
  std::int32_t lines = 0;
  std::int32_t line_samples = 0;
  std::int32_t sample_bits = 0;
  if (image->data_ptr == nullptr || RyKwdValuetoLong("LINES", node, &lines) != 0 ||
      RyKwdValuetoLong("LINE_SAMPLES", node, &line_samples) != 0 ||
      RyKwdValuetoLong("SAMPLE_BITS", node, &sample_bits) != 0 || lines <= 0 || line_samples <= 0) {
    return;
  }
  const std::int64_t count = std::int64_t{lines} * line_samples;
  if (sample_bits != 16 && sample_bits != 32) return;
  if (count * (sample_bits / 8) > image->size) return;
  char* type = nullptr;
  if (image->tevtree == nullptr || RyKwdValuetoStr("SAMPLE_TYPE", image->tevtree, &type) != 0) {
    type = nullptr;
  }
  const auto sign = contains(type, "INTEGER") && !contains(type, "UNSIGNED")
                        ? vornex::SampleSign::kSigned
                        : vornex::SampleSign::kUnsigned;
  const auto n = static_cast<std::size_t>(count);
  if (sample_bits == 16) {
    vornex::reduce16(image->data_ptr, n, sign);
  } else if (contains(type, "REAL") || contains(type, "FLOAT")) {
    vornex::reduce_float(image->data_ptr, n);
  } else {
    vornex::reduce_int32(image->data_ptr, n, sign);
  }
}

void read_band(TEVTREE* node, std::int32_t band) {
  RY_Object* image = RyReadImage(node, band);
  if (image == nullptr) return;
  reduce(image, node);
  RyDeleteObject(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vornex::fuzz::kMaxInputBytes) return 0;
  const vornex::fuzz::InputScope scope;
  if (!vornex::fuzz::write_file("IMAGE.IMG", data, size)) return 0;
  TEVTREE* root = RyParseLabelFile("IMAGE.IMG", nullptr, 1, 1);
  if (root == nullptr) return 0;
  if (vornex::fuzz::label_within_bounds(root)) {
    TEVTREE* node = TevFindObject(root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
    if (node != nullptr) {
      read_band(node, 1);
      std::int32_t bands = 0;
      if (RyKwdValuetoLong("BANDS", node, &bands) == 0 && bands >= 2) read_band(node, 2);
    }
  }
  TevFreeTree(root);
  return 0;
}
