// Fuzz target: the ZAN camera decompressor. The input is a camera file (a 2048-byte label,
// then fragments); read_zan decompresses it into a new labelled file in the working folder.
// Inputs whose headers ask for more than 64 MiB of output (an image, fragments or padding)
// are not tried.
#include <cstddef>
#include <cstdint>

#include "camera/zan.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::int64_t kMaxOutputBytes = std::int64_t{64} << 20;
constexpr std::size_t kLabelBytes = 2048;
constexpr std::size_t kHeaderBytes = 62;

std::uint32_t le32(const std::uint8_t* p) {
  return vornex::fuzz::le16(p) | (vornex::fuzz::le16(p + 2) << 16);
}

// Walks the fragment chain as the decompressor does and adds up what it would write.
bool output_within_bounds(const std::uint8_t* data, std::size_t size) {
  std::int64_t offset = 0;
  std::int64_t previous = -1;
  std::int64_t width = 0;
  std::int64_t total = 0;
  bool first = true;
  for (;;) {
    const std::int64_t at = static_cast<std::int64_t>(kLabelBytes) + offset;
    if (at + static_cast<std::int64_t>(kHeaderBytes) > static_cast<std::int64_t>(size)) break;
    const std::uint8_t* h = data + at;
    const std::uint32_t length = le32(h + 58);
    if (length == 0) break;
    const bool memory_read = h[14] == 21 || h[14] == 22;
    if (first) {
      first = false;
      width = memory_read ? 512 : std::int64_t{h[43]} * 16;
      const std::int64_t image_lines = memory_read ? 512 : std::int64_t{vornex::fuzz::le16(h + 40)} * 16;
      total += width * image_lines;
    }
    const std::int64_t number = vornex::fuzz::le16(h + 2);
    const bool predictive = (h[44] & 3) != 0;
    if (number - previous - 1 > 0 && !predictive) total += (number - previous - 1) * 245760;
    previous = number;
    total += memory_read ? 512 * 480 : width * std::int64_t{vornex::fuzz::le16(h + 6)} * 16;
    total += length;
    if (total > kMaxOutputBytes) return false;
    offset += std::int64_t{length} + 63;
    if ((h[13] & 2) != 0) break;
  }
  return total <= kMaxOutputBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vornex::fuzz::kMaxInputBytes) return 0;
  if (!output_within_bounds(data, size)) return 0;
  const vornex::fuzz::InputScope scope;
  if (!vornex::fuzz::write_file("CAMERA.IMQ", data, size)) return 0;
  (void)read_zan("CAMERA.IMQ", "CAMERAtmp.IMG");
  return 0;
}
