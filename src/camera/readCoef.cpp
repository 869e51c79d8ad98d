// One transform coefficient read with a coefficient decoding tree.
#include "camera/detail/state.h"
#include "camera/zan.h"

// Walks a decoding tree one bit at a time until a node with a negative zero link gives the symbol.
// The trees are shared in the camera state, and initBlock is called while they are not yet built.
// Two symbols are escapes, after which 15 raw bits carry the value.
std::int16_t vornex::camera::readCoef(int table_number, bitStruct* bits, int* error) {
  int local = 0;
  if (error == nullptr) error = &local;
  vornex::camera::CameraState& state = vornex::camera::camera_state();
  if (!state.coef_trees_built && initBlock(error) != 0) return 0;
  // A bad table number gives 0 without an error and takes no bits.
  if (table_number < 0 || table_number > 7) return 0;
  const auto& nodes = state.coef_trees[static_cast<std::size_t>(table_number)];
  std::size_t node = 0;
  while (nodes[node].zero >= 0) {
    const std::int32_t bit = readBits(1, bits, error);
    if (*error != 0) return 0;
    node = static_cast<std::size_t>(bit != 0 ? nodes[node].one : nodes[node].zero);
  }
  const std::int32_t symbol = nodes[node].symbol;
  if (symbol == vornex::camera::kNegativeEscape || symbol == vornex::camera::kPositiveEscape) {
    const std::int32_t v = readBits(15, bits, error);
    if (*error != 0) return 0;
    // The negative escape carries v + 0x8000 as a signed 16-bit value: -32768 to -1.
    return static_cast<std::int16_t>(symbol == vornex::camera::kNegativeEscape ? v - 32768 : v);
  }
  return static_cast<std::int16_t>(symbol);
}
