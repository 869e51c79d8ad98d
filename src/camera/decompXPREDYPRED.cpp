// Predicted lines from the pixels to the left: horizontal alone, and with the line above.
#include "camera/detail/predictive.h"

namespace vornex::camera {

LineResult decompXPRED(PredictiveStream& stream, const PredictiveTree& tree, int width,
                       std::uint8_t* current) {
  std::uint8_t sum = 0;
  std::uint8_t s[kSymbolChunk];
  for (int x = 0; x < width;) {
    const int want = width - x < kSymbolChunk ? width - x : kSymbolChunk;
    const int got = stream.symbols(tree, want, s);
    for (int k = 0; k < got; ++k, ++x) {
      sum = static_cast<std::uint8_t>(sum + s[k]);
      current[x] = sum;
    }
    if (got < want) return LineResult::kEndOfData;
  }
  return LineResult::kOk;
}

LineResult decompXPREDYPRED(PredictiveStream& stream, const PredictiveTree& tree, int width,
                            std::uint8_t* current, std::uint8_t* above) {
  std::uint8_t sum = 0;
  std::uint8_t s[kSymbolChunk];
  for (int x = 0; x < width;) {
    const int want = width - x < kSymbolChunk ? width - x : kSymbolChunk;
    const int got = stream.symbols(tree, want, s);
    for (int k = 0; k < got; ++k, ++x) {
      sum = static_cast<std::uint8_t>(sum + s[k]);
      current[x] = static_cast<std::uint8_t>(sum + above[x]);
      above[x] = current[x];
    }
    if (got < want) return LineResult::kEndOfData;
  }
  return LineResult::kOk;
}

}  // namespace vornex::camera
