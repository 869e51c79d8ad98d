// Test helpers: reading back the PNG and PGM pictures vornex writes.
#ifndef VORNEX_TESTS_SUPPORT_PICTURE_FILES_H
#define VORNEX_TESTS_SUPPORT_PICTURE_FILES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vornex::test {

// A grayscale picture as its file stores it: `bits` 8 or 16, samples row after row.
struct GrayPicture {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::vector<std::uint16_t> samples;
};

// Decodes a grayscale PNG with libspng, taking the samples exactly as stored (16-bit ones
// most significant byte first); nullopt when it is not a valid grayscale PNG.
std::optional<GrayPicture> decode_png(const std::string& png);

// Reads a binary PGM (P5, one header field per line as vornex writes it, maximum value 255
// or 65535, 16-bit samples most significant byte first); nullopt when it is not one or its
// size disagrees with its header.
std::optional<GrayPicture> decode_pgm(const std::string& pgm);

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_PICTURE_FILES_H
