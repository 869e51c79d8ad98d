// Predicted lines from the pixels to the left: horizontal alone, and with the line above.
#include "camera/detail/predictive.h"

namespace vornex::camera {

LineResult decompXPRED(PredictiveStream& stream, const PredictiveTree& tree, int width,
                       std::uint8_t* current) {
  std::uint8_t sum = 0;
  for (int x = 0; x < width; ++x) {
    std::uint8_t s = 0;
    if (!stream.symbol(tree, s)) return LineResult::kEndOfData;
    sum = static_cast<std::uint8_t>(sum + s);
    current[x] = sum;
  }
  return LineResult::kOk;
}

LineResult decompXPREDYPRED(PredictiveStream& stream, const PredictiveTree& tree, int width,
                            std::uint8_t* current, std::uint8_t* above) {
  std::uint8_t sum = 0;
  for (int x = 0; x < width; ++x) {
    std::uint8_t s = 0;
    if (!stream.symbol(tree, s)) return LineResult::kEndOfData;
    sum = static_cast<std::uint8_t>(sum + s);
    current[x] = static_cast<std::uint8_t>(sum + above[x]);
    above[x] = current[x];
  }
  return LineResult::kOk;
}

}  // namespace vornex::camera
