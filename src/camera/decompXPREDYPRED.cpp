// Predicted lines from the pixels to the left: horizontal alone, and with the line above.
#include "camera/detail/predictive.h"

namespace vornex::camera {

LineResult decompXPRED(PredictiveStream& stream, const PredictiveTree& tree, int width,
                       std::uint8_t* current) {
  PixelFormer<1> pixels{current, nullptr};
  return stream.decode(tree, width, pixels) < width ? LineResult::kEndOfData : LineResult::kOk;
}

LineResult decompXPREDYPRED(PredictiveStream& stream, const PredictiveTree& tree, int width,
                            std::uint8_t* current, std::uint8_t* above) {
  PixelFormer<3> pixels{current, above};
  return stream.decode(tree, width, pixels) < width ? LineResult::kEndOfData : LineResult::kOk;
}

}  // namespace vornex::camera
