// Fuzz target: the Clementine decoder. The input is
//   byte 0       lines - 1 (modulo 96: up to three 32-line bands and partial bands)
//   bytes 1-2    line samples - 1 (little-endian, modulo 512: partial blocks too)
//   the rest     the compressed image: header of tables, then the coded blocks
// decomp_clementine decodes it from a file into an exactly sized, zero-filled block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "decoders/clementine.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > vornex::fuzz::kMaxInputBytes || size < 3) return 0;
  const vornex::fuzz::InputScope scope;
  const std::int32_t lines = 1 + data[0] % 96;
  const std::int32_t line_samples =
      1 + static_cast<std::int32_t>(vornex::fuzz::le16(data + 1) % 512);
  if (!vornex::fuzz::write_file("CLEM.IMG", data + 3, size - 3)) return 0;
  std::FILE* file = std::fopen("CLEM.IMG", "rb");
  if (file == nullptr) return 0;
  std::vector<unsigned char> block(static_cast<std::size_t>(lines) * line_samples, 0);
  (void)vornex::decoders::decomp_clementine(block.data(), lines, line_samples, file);
  std::fclose(file);
  return 0;
}
