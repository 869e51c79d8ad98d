// One 16 x 16 block of a transform-coded fragment: mean, trailing zeros, coefficients.
#include "camera/zan.h"

// Turns the bits of one block into 256 pixels at column x, row y of the image. The fields are read
// in stream order, then reordered, transformed and stored; the image is touched only after the
// reads have succeeded, so a block cut short leaves it unchanged. *error must be 0 on entry, or
// the block ends after its first read.
void vornex::camera::readBlock(int transform_kind, int spacing, int mean_base, int mean_range,
                               const std::uint8_t* table_numbers, int x, int y, int width,
                               std::uint8_t* image, bitStruct* bits, int* error) {
  int local = 0;
  if (error == nullptr) error = &local;
  std::int16_t block[256] = {};
  const std::int32_t m = readBits(8, bits, error);
  if (*error != 0) return;
  // Base 100, range 510 and m = 128 give 100 + 65280 / 255 = 356.
  const std::int32_t mean = mean_base + (m * mean_range) / 255;
  block[0] = static_cast<std::int16_t>(static_cast<std::uint16_t>(mean & 0xFFFF));
  const std::int32_t z = readBits(8, bits, error);
  if (*error != 0) return;
  // z = 250 reads entries 1 to 5 only; z = 255 reads none.
  for (int k = 1; k <= 255 - z; ++k) {
    const std::int16_t symbol = readCoef(table_numbers[k] & 7, bits, error);
    if (*error != 0) return;
    const std::int64_t value = static_cast<std::int64_t>(symbol) * spacing;
    block[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  }
  reorder(block);
  if (transform_kind == 0) {
    invFwht16x16(block);
  } else if (transform_kind == 1) {
    invFdct16x16(block);
  }
  // Any other kind names no transform: the pixels are the coefficients' low bytes.
  for (int r = 0; r < 16; ++r) {
    std::uint8_t* row = image + static_cast<std::size_t>(y + r) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x);
    for (int s = 0; s < 16; ++s) row[s] = static_cast<std::uint8_t>(block[r * 16 + s] & 0xFF);
  }
}
