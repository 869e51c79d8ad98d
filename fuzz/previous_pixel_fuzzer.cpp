// Fuzz target: the previous-pixel decoder through an image handle. The input is
//   byte 0       lines - 1 (modulo 64)
//   byte 1       line samples - 1 (modulo 128)
//   byte 2       record bytes - 1 (so escapes fall across record ends)
//   byte 3       bit 0: undefined records (else fixed-length); bits 1-2: SAMPLE_BITS
//                16, 8, 32 or 16; bit 3: read the whole rectangle first; bit 4: the
//                data is uncompressed instead (the other kind of handle); bits 5-6: two
//                bands, stored band sequential, line or sample interleaved (0: one band)
//   bytes 4-11   four (line, sample) requests for RyReadImagePixels, in that order
//   the rest     the data file
// A detached label describes the data; RyOpenImage (on the last band),
// RyReadPartialImage, RyReadImagePixels and RyCloseImage are run on it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "access/ry.h"
#include "fuzz/fuzz_support.h"
#include "label/tev.h"

namespace {

constexpr std::size_t kHeader = 12;

constexpr const char* kStorage[] = {"", "BAND_SEQUENTIAL", "LINE_INTERLEAVED",
                                    "SAMPLE_INTERLEAVED"};

std::string label_text(int lines, int line_samples, int record_bytes, bool undefined,
                       int sample_bits, bool uncompressed, int storage, std::size_t data_bytes) {
  const std::size_t records = (data_bytes + record_bytes - 1) / record_bytes;
  std::string text;
  text += "KAL_VERSION_ID = KAL3\r\n";
  text += undefined ? "RECORD_TYPE = UNDEFINED\r\n" : "RECORD_TYPE = FIXED_LENGTH\r\n";
  text += "RECORD_BYTES = " + std::to_string(record_bytes) + "\r\n";
  text += "FILE_RECORDS = " + std::to_string(records) + "\r\n";
  text += "^IMAGE = \"PP.IMG\"\r\n";
  text += "OBJECT = IMAGE\r\n";
  text += "  LINES = " + std::to_string(lines) + "\r\n";
  text += "  LINE_SAMPLES = " + std::to_string(line_samples) + "\r\n";
  text += "  SAMPLE_BITS = " + std::to_string(sample_bits) + "\r\n";
  text += "  SAMPLE_TYPE = MSB_INTEGER\r\n";
  if (!uncompressed) text += "  ENCODING_TYPE = PREVIOUS_PIXEL\r\n";
  if (storage != 0) {
    text += "  BANDS = 2\r\n";
    text += std::string("  BAND_STORAGE_TYPE = ") + kStorage[storage] + "\r\n";
  }
  text += "END_OBJECT = IMAGE\r\n";
  text += "END\r\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vornex::fuzz::kMaxInputBytes || size < kHeader) return 0;
  const vornex::fuzz::InputScope scope;
  const int lines = 1 + data[0] % 64;
  const int line_samples = 1 + data[1] % 128;
  const int record_bytes = 1 + data[2];
  const bool undefined = (data[3] & 1) != 0;
  constexpr int kSampleBits[] = {16, 8, 32, 16};
  const int sample_bits = kSampleBits[(data[3] >> 1) & 3];
  const bool whole = (data[3] & 8) != 0;
  const bool uncompressed = (data[3] & 16) != 0;
  const int storage = (data[3] >> 5) & 3;
  const std::size_t data_bytes = size - kHeader;
  if (!vornex::fuzz::write_file("PP.IMG", data + kHeader, data_bytes) ||
      !vornex::fuzz::write_file(
          "PP.LBL", label_text(lines, line_samples, record_bytes, undefined, sample_bits,
                               uncompressed, storage, data_bytes))) {
    return 0;
  }
  TEVTREE* root = RyParseLabelFile("PP.LBL", nullptr, 0, 1);
  TEVTREE* node = TevFindObject(root, "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  RY_Object* handle = node != nullptr ? RyOpenImage(node, storage != 0 ? 2 : 1) : nullptr;
  if (handle != nullptr) {
    if (whole) RyDeleteObject(RyReadPartialImage(handle, 1, lines, 1, line_samples));
    for (int i = 0; i < 4; ++i) {
      // Requests may fall outside the image, to try the range checks.
      const int line = data[4 + 2 * i] % (lines + 2);
      const int sample = data[5 + 2 * i] % (line_samples + 2);
      (void)RyReadImagePixels(handle, line, sample);
    }
    RyCloseImage(handle);
  }
  TevFreeTree(root);
  return 0;
}
