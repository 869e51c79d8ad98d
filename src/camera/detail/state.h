// Process-wide state of the camera decompressor and its message writer.
#ifndef VORNEX_CAMERA_DETAIL_STATE_H
#define VORNEX_CAMERA_DETAIL_STATE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace vornex::camera {

// The predictive decoding tree: node 0 is the root, nodes numbered in preorder.
struct PredictiveTree {
  std::array<std::uint8_t, 256> flags{};  // bit 0: 0-branch is inner; bit 1: 1-branch is inner
  std::array<std::uint8_t, 256> zero{};   // inner node number or symbol
  std::array<std::uint8_t, 256> one{};
  bool built = false;
};

// One node of a coefficient decoding tree; children are indices into the same tree.
struct CoefNode {
  std::int32_t symbol = 0;  // the value, or kNegativeEscape / kPositiveEscape
  std::int32_t zero = -1;   // -1 at a leaf
  std::int32_t one = -1;
};
inline constexpr std::int32_t kNegativeEscape = -100000;
inline constexpr std::int32_t kPositiveEscape = 100000;

// Where one predictive fragment's data lies in the input file.
struct DataExtent {
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// Bytes of decoded predictive lines written at once (at least one line), and bytes of
// gathered predictive data held at once (at least what one line can take).
inline constexpr std::int64_t kLineBlockBytes = std::int64_t{1} << 20;
inline constexpr std::int64_t kWindowBytes = std::int64_t{1} << 20;

struct CameraState {
  bool first_fragment = true;   // the output label is still to be written
  std::FILE* output = nullptr;  // open between the two write_header calls
  // False while the output is a caller's stream (read_zan_into): it is then never created
  // or closed here.
  bool owns_output = true;
  // The predictive data of all fragments so far, by its places in the input: it is read
  // again, a window at a time, when the image is decoded.
  std::vector<DataExtent> gathered;
  std::int64_t gathered_bytes = 0;
  PredictiveTree tree;
  std::array<std::vector<CoefNode>, 8> coef_trees;  // node 0 is the root
  bool coef_trees_built = false;
  int decoding_mode = 0;          // 0 none, 1 predictive, 2 transform
  std::FILE* messages = nullptr;  // null: standard error
  // The sizes above; tests make them small to move the places where blocks and windows
  // meet.
  std::int64_t line_block_bytes = kLineBlockBytes;
  std::int64_t window_bytes = kWindowBytes;
  // Whether the predictive decoder may decode the next 128-line band alongside the current
  // one from a guessed start (kept only when the guess proves right); tests turn it off to
  // compare.
  bool decode_ahead = true;
  std::int64_t bands_kept = 0;  // bands decoded ahead whose guess proved right
};

CameraState& camera_state();
// Closes a left-open output and returns every field to its initial value.
void reset_camera_state();
// Redirects the decompressor's messages (null: standard error again). For tests.
void set_camera_message_stream(std::FILE* stream);
// Writes one message, as composed, to the message stream.
void camera_message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vornex::camera

#endif  // VORNEX_CAMERA_DETAIL_STATE_H
