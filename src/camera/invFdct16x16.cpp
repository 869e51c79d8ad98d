// The inverse 16 x 16 cosine transform, in double precision.
#include <array>
#include <cmath>
#include <cstdint>

#include "camera/zan.h"

namespace {

// c[i][u] = alpha(u) cos((2i + 1) u pi / 32), alpha(0) = 1 / sqrt(2), else 1.
const std::array<std::array<double, 16>, 16>& cosine_matrix() {
  // The matrix is computed on the first call and shared by all later ones; C++ runs this
  // initialiser only once, even when several threads arrive together.
  static const std::array<std::array<double, 16>, 16> matrix = [] {
    std::array<std::array<double, 16>, 16> c{};
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 16; ++i) {
      for (int u = 0; u < 16; ++u) {
        const double alpha = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
        c[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)] =
            alpha * std::cos((2 * i + 1) * u * pi / 32.0);
      }
    }
    return c;
  }();
  return matrix;
}

}  // namespace

// Works in place on 256 values stored row by row: coefficients go in, pixels from 0 to 255 come
// out. Summing over v first and over u second takes 2 x 4096 products instead of 65536.
void vornex::camera::invFdct16x16(std::int16_t* block) {
  const auto& c = cosine_matrix();
  double x[16][16];
  for (int i = 0; i < 256; ++i) x[i / 16][i % 16] = block[i];
  // The first coefficient is unsigned, so a stored -1 counts as 65535.
  x[0][0] = static_cast<std::uint16_t>(block[0]);
  double t[16][16];
  for (int u = 0; u < 16; ++u) {
    for (int j = 0; j < 16; ++j) {
      double s = 0.0;
      for (int v = 0; v < 16; ++v)
        s += c[static_cast<std::size_t>(j)][static_cast<std::size_t>(v)] * x[u][v];
      t[u][j] = s;
    }
  }
  // With only X(0, 0) = 25400, every s is 25400 / 2 = 12700, and 12700 / 127 gives pixel 100.
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      double s = 0.0;
      for (int u = 0; u < 16; ++u)
        s += c[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)] * t[u][j];
      // Coefficients are at most 65535 in size, so the value is far inside 64-bit range.
      const auto truncated = static_cast<std::int64_t>(s / 127.0 + 0.5);
      // The wrap to 16 bits comes before the clamp: 40000 turns into -25536 and is stored as 0,
      // not 255.
      const auto wrapped =
          static_cast<std::int16_t>(static_cast<std::uint16_t>(truncated & 0xFFFF));
      block[i * 16 + j] =
          static_cast<std::int16_t>(wrapped < 0 ? 0 : (wrapped > 255 ? 255 : wrapped));
    }
  }
}
