// Predicted lines from the line above.
#include "camera/detail/predictive.h"

namespace vornex::camera {

LineResult decompYPRED(PredictiveStream& stream, const PredictiveTree& tree, int width,
                       std::uint8_t* current, std::uint8_t* above) {
  for (int x = 0; x < width; ++x) {
    std::uint8_t s = 0;
    if (!stream.symbol(tree, s)) return LineResult::kEndOfData;
    current[x] = static_cast<std::uint8_t>(s + above[x]);
    above[x] = current[x];
  }
  return LineResult::kOk;
}

}  // namespace vornex::camera
