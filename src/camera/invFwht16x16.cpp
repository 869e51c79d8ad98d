// The inverse 16 x 16 Walsh-Hadamard transform in sequency order, in integers.
#include <array>

#include "camera/zan.h"

namespace {

// Row n changes sign n times along the row.
// clang-format off
constexpr const char* kWalshRows[16] = {
    "++++++++++++++++", "++++++++--------", "++++--------++++", "++++----++++----",
    "++----++++----++", "++----++--++++--", "++--++----++--++", "++--++--++--++--",
    "+--++--++--++--+", "+--++--+-++--++-", "+--+-++--++-+--+", "+--+-++-+--+-++-",
    "+-+--+-++-+--+-+", "+-+--+-+-+-++-+-", "+-+-+-+--+-+-+-+", "+-+-+-+-+-+-+-+-",
};
// clang-format on

constexpr std::array<std::array<int, 16>, 16> walsh_matrix() {
  std::array<std::array<int, 16>, 16> w{};
  for (std::size_t n = 0; n < 16; ++n) {
    for (std::size_t x = 0; x < 16; ++x) w[n][x] = kWalshRows[n][x] == '+' ? 1 : -1;
  }
  return w;
}
constexpr auto kWalsh = walsh_matrix();

}  // namespace

void vornex::camera::invFwht16x16(std::int16_t* block) {
  // X(0, 0) is unsigned; every other coefficient signed.
  std::int32_t x[16][16];
  for (int i = 0; i < 256; ++i) x[i / 16][i % 16] = block[i];
  x[0][0] = static_cast<std::uint16_t>(block[0]);
  // Rows: t(u, j) = sum over v of W(j, v) X(u, v); then columns.
  std::int32_t t[16][16];
  for (int u = 0; u < 16; ++u) {
    for (int j = 0; j < 16; ++j) {
      std::int32_t s = 0;
      for (int v = 0; v < 16; ++v)
        s += kWalsh[static_cast<std::size_t>(j)][static_cast<std::size_t>(v)] * x[u][v];
      t[u][j] = s;
    }
  }
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      std::int32_t s = 0;
      for (int u = 0; u < 16; ++u)
        s += kWalsh[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)] * t[u][j];
      std::int32_t pixel = s < 0 ? 0 : (s >> 8);
      if (pixel > 255) pixel = 255;
      block[i * 16 + j] = static_cast<std::int16_t>(pixel);
    }
  }
}
