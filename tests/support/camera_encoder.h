// Builders of ZAN camera files for tests: labels, fragment headers with checksums, and
// encoders for the predictive and the transform coding.
#ifndef VORNEX_TESTS_SUPPORT_CAMERA_ENCODER_H
#define VORNEX_TESTS_SUPPORT_CAMERA_ENCODER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vornex::test {

// One fragment: its header fields (in pixels and lines, not in sixteenths) and its data.
struct CameraFragment {
  int number = 0;           // fragment number, bytes 2-3
  int fragment_lines = 0;   // lines in this fragment (multiple of 16), bytes 6-7
  bool last = false;        // last-fragment flag, byte 13 bit 1
  int command_kind = 0;     // byte 14: 21 or 22 make a memory read
  int image_lines = 0;      // lines of the image (multiple of 16), bytes 40-41
  int width = 0;            // pixels a line (multiple of 16), byte 43
  int predictive_mode = 0;  // 0 none, 1 horizontal, 2 vertical, 3 both
  int transform_mode = 0;   // 0 none, 1 Walsh-Hadamard, 2 cosine
  int code_table = 0;       // predictive code table, byte 45 bits 0-3
  int groups = 1;           // transform groups 1 to 8, byte 45 bits 5-7
  int spacing = 1;          // transform coefficient spacing, bytes 48-49
  std::vector<std::uint8_t> data;
  bool bad_checksum = false;                 // store a checksum byte that fails the test
  std::optional<std::uint32_t> data_length;  // a length other than data.size()
};

// The 62 header bytes of `f`.
std::vector<std::uint8_t> camera_header(const CameraFragment& f);
// Header, data and checksum byte of `f`.
std::vector<std::uint8_t> camera_fragment_bytes(const CameraFragment& f);

// Label lines as a camera file carries them: each line ends in CR LF, then "END", the whole
// padded with spaces to 2048 bytes.
std::string camera_label(const std::vector<std::string>& lines);
// A typical label of a `width` x `lines` image.
std::vector<std::string> default_camera_label_lines(int width, int lines);
// Label followed by the fragments.
std::string camera_file(const std::string& label, const std::vector<CameraFragment>& fragments);

// The label the decompressor writes for `input_lines` (as given to camera_label), for
// records of `record_bytes` and `lines` lines, padded to whole records.
std::string expected_camera_label(const std::vector<std::string>& input_lines, int record_bytes,
                                  int lines, const std::string& output_name);

// Bits are put from bit 0 of each byte upward.
class LsbBitWriter {
 public:
  void put(std::uint32_t value, int bits);  // value's bit 0 goes first
  void align();                             // to the next byte with zero bits
  void byte(std::uint8_t b);                // aligned byte
  std::int64_t bit_position() const { return bits_; }
  const std::vector<std::uint8_t>& bytes() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
  std::int64_t bits_ = 0;
};

// Predictive coding of `pixels` (lines x width) in `mode` (1 to 3) with code table
// `table`. `sync_bit_positions`, when given, receives the bit position at which each
// synchronisation line after the first was reached, before alignment. Throws
// std::invalid_argument when a difference has no code in the table (table 7).
std::vector<std::uint8_t> encode_predictive(
    const std::vector<std::uint8_t>& pixels, int width, int lines, int mode, int table,
    std::vector<std::int64_t>* sync_bit_positions = nullptr);

// Transform coding of `pixels` (lines x width, multiples of 16) with `kind` 0
// (Walsh-Hadamard: exact) or 1 (cosine: pixels come back within 1). `group_of_block`
// gives each block's group in block order (down each 16-pixel column strip, strip after
// strip); empty puts every block in group 0. Coefficient positions use table
// (position + group) % 8. Throws std::invalid_argument when a coefficient is not a
// multiple of `spacing` (pixels that are multiples of the spacing avoid that with the
// Walsh-Hadamard transform).
std::vector<std::uint8_t> encode_transform(const std::vector<std::uint8_t>& pixels, int width,
                                           int lines, int kind, int spacing, int groups,
                                           const std::vector<int>& group_of_block = {});

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_CAMERA_ENCODER_H
