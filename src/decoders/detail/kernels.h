// The embedded decoders' fast kernels: the Clementine inverse transform and the HFD
// running sums, each in a portable form and with vector instructions where the processor
// has them; which form runs is chosen by vornex::simd_level(). Every form gives the same
// bytes. Private to the decoders.
#ifndef VORNEX_DECODERS_DETAIL_KERNELS_H
#define VORNEX_DECODERS_DETAIL_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace vornex::kernels {

// The row sums of one 8 x 8 block: sum(x) = the sum over u, in order from 0 and starting
// from +0, of c[u][x] x f[u], with c[u][x] = alpha(u) cos((2x + 1) u pi / 16) rounded to
// single precision and every product and sum rounded.
struct alignas(32) IdctRowSums {
  float sum[8];
};

// The row sums of the eight coefficients `f` (one row of a block, natural order).
void idct_row_sums(const float* f, IdctRowSums& out);

// The pixels of the coefficients `f` (natural order, 32-byte aligned), row y of them at
// out + y x stride: out(x, y) = 0.25 x the sum over v (in order, from +0) of c[v][y] x
// sum(v, x), plus 128, rounded half up to a pixel and limited to 0 to 255 (0 for a value
// that is not a number). The rows whose bits are set in `changed` are summed afresh, the
// others are taken from `base_rows` (the sums of the same coefficients, worked out
// before; unused when every bit is set).
void idct_block(const float* f, unsigned changed, const IdctRowSums* base_rows, std::uint8_t* out,
                std::ptrdiff_t stride);

// The form of idct_block that the level allows, for a decoder that transforms many blocks
// and chooses once.
using IdctBlockForm = void (*)(const float* f, unsigned changed, const IdctRowSums* base_rows,
                               std::uint8_t* out, std::ptrdiff_t stride);
[[nodiscard]] IdctBlockForm idct_block_form();

// Turns dst[1, count) from differences into pixels: each is the one before plus its
// difference, modulo 256.
void running_byte_sums(unsigned char* dst, std::int32_t count);

}  // namespace vornex::kernels

#endif  // VORNEX_DECODERS_DETAIL_KERNELS_H
