// Public face of the Clementine decoder: 8-bit images coded in 8 x 8 cosine-transform
// blocks with Huffman-coded coefficients and a count-based dequantisation.
#ifndef VORNEX_DECODERS_CLEMENTINE_H
#define VORNEX_DECODERS_CLEMENTINE_H

#include <cstdint>
#include <cstdio>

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

}  // namespace vornex::decoders

#endif  // VORNEX_DECODERS_CLEMENTINE_H
