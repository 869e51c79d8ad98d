// Fuzz target: the HFD decoder. The input carries its own histogram and line:
//   byte 0       bit 0: counts of 2 bytes (else 1); bits 1-2: counts shifted left by
//                0, 8, 16 or 23 bits (large and negative 4-byte counts)
//   bytes 1-2    the decoded line's capacity (little-endian, at most 8192; 0 is refused)
//   511 counts   1 or 2 bytes each, little-endian
//   the rest     one compressed line (its length may be 0)
// The tree is built with RylCreateHFDTree and the line decoded with RylHFDDecompress into
// a buffer of exactly the given capacity.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoders/hfd.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vornex::fuzz::kMaxInputBytes || size < 3) return 0;
  const vornex::fuzz::InputScope scope;
  const bool wide = (data[0] & 1) != 0;
  constexpr int kShifts[] = {0, 8, 16, 23};
  const int shift = kShifts[(data[0] >> 1) & 3];
  const std::size_t count_bytes = wide ? 2 : 1;
  const std::size_t header = 3 + 511 * count_bytes;
  if (size < header) return 0;

  std::vector<unsigned char> counts(511 * 4);
  for (std::size_t i = 0; i < 511; ++i) {
    const std::uint8_t* p = data + 3 + i * count_bytes;
    std::uint32_t v = wide ? vornex::fuzz::le16(p) : p[0];
    v <<= shift;
    std::int32_t stored = 0;
    std::memcpy(&stored, &v, sizeof stored);
    std::memcpy(counts.data() + i * 4, &stored, sizeof stored);
  }
  HFD_node* tree = RylCreateHFDTree(counts.data(), static_cast<std::int32_t>(counts.size()));
  if (tree == nullptr) return 0;

  std::int32_t dst_len = static_cast<std::int32_t>(vornex::fuzz::le16(data + 1) % 8193);
  std::int32_t src_len = static_cast<std::int32_t>(size - header);
  // Exactly sized copies, so that any access past either end is caught.
  std::vector<unsigned char> src(data + header, data + size);
  std::vector<unsigned char> dst(static_cast<std::size_t>(dst_len));
  (void)RylHFDDecompress(src.empty() ? nullptr : src.data(), dst.empty() ? nullptr : dst.data(),
                         &src_len, &dst_len, tree);
  RylFreeHFDTree(tree);
  return 0;
}
