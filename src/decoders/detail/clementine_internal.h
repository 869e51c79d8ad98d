// Private tables and state control of the Clementine decoder.
#ifndef VORNEX_DECODERS_DETAIL_CLEMENTINE_INTERNAL_H
#define VORNEX_DECODERS_DETAIL_CLEMENTINE_INTERNAL_H

#include <array>
#include <cstdint>

namespace vornex {

// Natural index (8 x row + column) of each zigzag position.
inline constexpr std::uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Forgets the tables of the last image.
void reset_clementine_state();

// Codes of up to 9 bits and the extra bits are read several bits at a time (on, the
// default) or bit by bit (off); both read the same values.
void set_clementine_whole_codes(bool on);

// The 8 x 8 inverse transform of the coefficients `f` (natural order) into pixels, as the
// decoder does it (several columns at a time where the processor can), or with
// `reference_form` one column at a time. Both give the same pixels.
void clementine_inverse_transform(const std::array<float, 64>& f,
                                  std::array<std::uint8_t, 64>& out, bool reference_form);

}  // namespace vornex

#endif  // VORNEX_DECODERS_DETAIL_CLEMENTINE_INTERNAL_H
