// The synchronisation lines of predictive coding: a pattern and a raw line, every 128 lines.
#include <cstring>

#include "camera/detail/predictive.h"

namespace vornex::camera {

LineResult decompSYNC(PredictiveStream& stream, int width, int sync_pattern, std::uint8_t* current,
                      std::uint8_t* above) {
  if (stream.used_ > 0) {
    ++stream.pos_;
    stream.used_ = 0;
  }
  // The pattern sits at an even distance from the start of the data.
  if ((stream.pos_ & 1) != 0) ++stream.pos_;
  if (stream.pos_ + 2 > stream.length()) return LineResult::kEndOfData;
  const std::uint8_t* p = stream.data() + stream.pos_;
  const int pattern = p[0] | (p[1] << 8);
  if (pattern != (sync_pattern & 0xFFFF)) return LineResult::kLostSync;
  stream.pos_ += 2;
  if (stream.pos_ + width > stream.length()) return LineResult::kEndOfData;
  std::memcpy(current, stream.data() + stream.pos_, static_cast<std::size_t>(width));
  std::memcpy(above, current, static_cast<std::size_t>(width));
  stream.pos_ += width;
  return LineResult::kOk;
}

}  // namespace vornex::camera
