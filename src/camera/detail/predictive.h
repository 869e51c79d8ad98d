// The predictive coding's streaming bit reader and its line decoders.
#ifndef VORNEX_CAMERA_DETAIL_PREDICTIVE_H
#define VORNEX_CAMERA_DETAIL_PREDICTIVE_H

#include <cstdint>

#include "camera/detail/state.h"

namespace vornex::camera {

// The position in the gathered predictive data: the current byte and the bits of it used.
// It never reads past the end of the data.
class PredictiveStream {
 public:
  PredictiveStream(const std::uint8_t* data, std::int64_t length) : data_(data), length_(length) {}

  // Decodes one symbol with `tree`; false when the data ends inside its code.
  [[nodiscard]] bool symbol(const PredictiveTree& tree, std::uint8_t& out) {
    unsigned node = 0;
    for (;;) {
      if (pos_ >= length_) return false;
      const unsigned bit = (data_[pos_] >> used_) & 1u;
      if (++used_ == 8) {
        used_ = 0;
        ++pos_;
      }
      const std::uint8_t next = bit != 0 ? tree.one[node] : tree.zero[node];
      // Inner nodes are numbered in preorder, so every step goes to a higher node number
      // and the walk ends within 256 steps.
      if ((tree.flags[node] & (bit != 0 ? 2u : 1u)) == 0 || next <= node) {
        out = next;
        return true;
      }
      node = next;
    }
  }

  const std::uint8_t* data() const { return data_; }
  std::int64_t length() const { return length_; }
  std::int64_t pos_ = 0;  // index of the current byte
  int used_ = 0;          // bits of the current byte already used (0 to 7)

 private:
  const std::uint8_t* data_;
  std::int64_t length_;
};

enum class LineResult { kOk, kLostSync, kEndOfData };

// A synchronisation line: aligns to the next even byte, checks the pattern and copies
// `width` raw pixels into `current` and `above`.
[[nodiscard]] LineResult decompSYNC(PredictiveStream& stream, int width, int sync_pattern,
                                    std::uint8_t* current, std::uint8_t* above);
// Predicted lines: horizontal, vertical, and both. `above` is updated where it is used.
[[nodiscard]] LineResult decompXPRED(PredictiveStream& stream, const PredictiveTree& tree,
                                     int width, std::uint8_t* current);
[[nodiscard]] LineResult decompYPRED(PredictiveStream& stream, const PredictiveTree& tree,
                                     int width, std::uint8_t* current, std::uint8_t* above);
[[nodiscard]] LineResult decompXPREDYPRED(PredictiveStream& stream, const PredictiveTree& tree,
                                          int width, std::uint8_t* current, std::uint8_t* above);

}  // namespace vornex::camera

#endif  // VORNEX_CAMERA_DETAIL_PREDICTIVE_H
