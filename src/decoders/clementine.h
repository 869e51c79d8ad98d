// Public face of the Clementine decoder: 8-bit images coded in 8 x 8 cosine-transform
// blocks with Huffman-coded coefficients and a count-based dequantisation.
#ifndef VORNEX_DECODERS_CLEMENTINE_H
#define VORNEX_DECODERS_CLEMENTINE_H

#include <cstdint>
#include <cstdio>
#include <memory>

// The decoder keeps the names of its own source, inside namespace vornex::decoders.
namespace vornex::decoders {

// Decodes the compressed image that starts at the current position of `file` (the
// header of tables, then the coded blocks up to the end of the file) into `block`, which
// holds lines x line_samples bytes filled with 0 by the caller. Whole 32-line bands are
// decoded; lines no band covers, and everything after unreadable data, keep their zeros.
// Always returns 0. `file` is read to its end and not closed.
int decomp_clementine(unsigned char* block, std::int32_t lines, std::int32_t line_samples,
                      std::FILE* file);

// The two decoding passes over the coded blocks that follow the header, after
// decomp_clementine has read the tables.
void clmdcmp(std::FILE* file, unsigned char* block, std::int32_t lines, std::int32_t line_samples);

// The decoding of one image a block row (8 lines) at a time, by which decomp_clementine
// decodes every image: the header and the first pass when it starts, then the second pass
// one block row after the other. The decoder's tables, a bounded store of first-pass
// blocks and the coded data (whole, or a window over them) are held; no pixels are.
class ClementineRows {
 public:
  ClementineRows();
  ~ClementineRows();
  ClementineRows(const ClementineRows&) = delete;
  ClementineRows& operator=(const ClementineRows&) = delete;

  // Reads the header of tables and the coded data from the current position of `file`,
  // and makes the first pass, with decomp_clementine's messages. False when no block row
  // will be decoded (the image stays black). `windowed`, for a regular file that stays
  // open while the rows are decoded: the coded data are read a window of 1 MiB at a time
  // as the passes reach them, instead of whole at the start (a read error then ends the
  // data where it happens).
  bool start(std::FILE* file, std::int32_t lines, std::int32_t line_samples, bool windowed = false);
  // The same after the header, with the tables decomp_clementine has read (clmdcmp).
  bool start_coded(std::FILE* file, std::int32_t lines, std::int32_t line_samples,
                   bool windowed = false);
  // Stores the next block row into the 8 lines of line_samples bytes at `out`, which the
  // caller has filled with 0 (blocks past the last decodable one keep it). False, with
  // nothing stored, when no block row is left.
  bool next_row(unsigned char* out);
  // Block rows an image of `lines` lines can have: 4 for each whole 32-line band.
  [[nodiscard]] static std::int64_t block_rows(std::int32_t lines);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

}  // namespace vornex::decoders

#endif  // VORNEX_DECODERS_CLEMENTINE_H
