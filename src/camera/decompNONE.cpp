// Uncompressed fragments and memory reads: the data as it stands, short ones filled with 0.
#include <algorithm>
#include <array>

#include "camera/detail/decomp_none.h"

namespace vornex::camera {

// Writes from one shared zero block, so 10000 bytes go out as 8192 and then 1808; a zero or
// negative count writes nothing.
std::int64_t write_zeros(std::FILE* out, std::int64_t count) {
  static constexpr std::array<std::uint8_t, 8192> kZeros{};
  std::int64_t written = 0;
  while (written < count) {
    const auto piece = static_cast<std::size_t>(
        std::min<std::int64_t>(count - written, static_cast<std::int64_t>(kZeros.size())));
    const std::size_t done = std::fwrite(kZeros.data(), 1, piece, out);
    written += static_cast<std::int64_t>(done);
    // A short write means the stream failed; without this exit, a stream that accepts nothing
    // would keep the loop running forever.
    if (done != piece) break;
  }
  return written;
}

std::int64_t decompNONE(std::FILE* out, std::span<const std::uint8_t> data, std::int64_t expected,
                        std::int64_t limit) {
  std::int64_t written = 0;
  if (!data.empty()) {
    written = static_cast<std::int64_t>(std::fwrite(data.data(), 1, data.size(), out));
    // Zeros after a partial write would land where data belongs, so the short count is returned at
    // once.
    if (written != static_cast<std::int64_t>(data.size())) return written;
  }
  // With 500 data bytes, expected 1000 and limit 800, 300 zeros follow; 900 data bytes give -100,
  // so none do.
  const std::int64_t zeros = std::min(expected, limit) - written;
  if (zeros > 0) written += write_zeros(out, zeros);
  return written;
}

}  // namespace vornex::camera
