// Test encoder for GIF files: LZW coding, data blocks, interlaced rows, global and local
// colour tables, several images, and hand-made code streams for damaged data.
#ifndef VORNEX_TESTS_SUPPORT_GIF_ENCODER_H
#define VORNEX_TESTS_SUPPORT_GIF_ENCODER_H

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vornex::test {

using Bytes = std::vector<std::uint8_t>;

// LZW codes of `indices` (each below 2^min_code_size), packed least significant bit
// first: a clear code, the strings, a clear whenever the table fills, the end code.
Bytes gif_lzw_codes(const Bytes& indices, int min_code_size, int leading_clears = 1,
                    bool end_code = true);

// Packs (code, width) pairs least significant bit first.
Bytes gif_pack_codes(const std::vector<std::pair<int, int>>& codes);

// Splits data into count-prefixed blocks of at most block_size bytes, with the
// zero-length block at the end when `terminate`.
Bytes gif_data_blocks(const Bytes& data, int block_size = 255, bool terminate = true);

struct GifImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlace = false;
  Bytes local_table;  // RGB triples (2, 4, ..., 256 colours), empty for none
  Bytes indices;      // width x height colour indices, row after row from the top
  int min_code_size = 8;
  Bytes before;               // bytes written before the image separator (extensions, strays)
  std::optional<Bytes> data;  // replaces the coded data (code size byte excluded) when set
};

struct GifFile {
  const char* version = "89a";
  int width = 0;
  int height = 0;
  Bytes global_table;            // RGB triples, empty for none
  std::uint8_t pixel_ratio = 0;  // the screen descriptor's pixel ratio byte
  std::vector<GifImage> images;
  bool trailer = true;
};

// Rows of a width x height image in the order an interlaced file stores them.
std::vector<int> gif_interlaced_rows(int height);

// The file's bytes. `positions`, when given, receives the 1-based byte position of every
// colour table's first triple and every image's code size byte, in file order.
Bytes encode_gif(const GifFile& gif, std::vector<long>* positions = nullptr);

// A table of n colours (n a power of two from 2 to 256) with distinct triples.
Bytes gif_color_table(int n);

// A graphic control extension and a comment extension, for files that carry them.
Bytes gif_extensions();

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_GIF_ENCODER_H
