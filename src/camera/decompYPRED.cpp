// Predicted lines from the line above.
#include "camera/detail/predictive.h"

namespace vornex::camera {

LineResult decompYPRED(PredictiveStream& stream, const PredictiveTree& tree, int width,
                       std::uint8_t* current, std::uint8_t* above) {
  PixelFormer<2> pixels{current, above};
  return stream.decode(tree, width, pixels) < width ? LineResult::kEndOfData : LineResult::kOk;
}

}  // namespace vornex::camera
