// Private tables and state control of the Clementine decoder.
#ifndef VORNEX_DECODERS_DETAIL_CLEMENTINE_INTERNAL_H
#define VORNEX_DECODERS_DETAIL_CLEMENTINE_INTERNAL_H

#include <cstdint>

namespace vornex {

// Natural index (8 x row + column) of each zigzag position.
inline constexpr std::uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Forgets the tables of the last image and restores the default limit of kept words and
// the default window.
void reset_clementine_state();

// How many 16-bit words of decoded blocks the first pass may keep for the second (past
// that the second pass decodes the rest of the stream again); negative restores the
// default of 16 MiB. Kept until reset_clementine_state.
void set_clementine_kept_words_limit(std::int64_t words);
[[nodiscard]] std::int64_t clementine_kept_words_limit();

// Bytes of the window through which an image decoded a block row at a time reads its coded
// data (at least 8; 0 or less restores the default of 1 MiB). Kept until
// reset_clementine_state.
void set_clementine_window_bytes(std::int64_t bytes);

}  // namespace vornex

#endif  // VORNEX_DECODERS_DETAIL_CLEMENTINE_INTERNAL_H
