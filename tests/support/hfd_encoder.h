// Test encoder for Huffman first-difference (HFD) lines: the encoding histogram of a set
// of lines, the code of every value built from it, and the coded lines.
#ifndef VORNEX_TESTS_SUPPORT_HFD_ENCODER_H
#define VORNEX_TESTS_SUPPORT_HFD_ENCODER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vornex::test {

using HfdCounts = std::array<std::int32_t, 511>;

// Counts of the code values (entry i counts value i + 1) of every pixel after the first of
// each line: value = 256 + previous - current.
HfdCounts hfd_histogram(const std::vector<std::vector<std::uint8_t>>& lines);

// The code of every value 1 to 512 as a text of '0' and '1' (index 0 unused; empty for
// values outside the code), from the decoder's merging rule: the two smallest counts are
// joined (the first on the 0 side), and a joined pair goes before pairs of equal count.
std::vector<std::string> hfd_codes(const HfdCounts& counts);

// One coded line: the first pixel, then the codes, most significant bit first, with the
// last byte padded with `pad_bit`.
std::vector<std::uint8_t> hfd_encode_line(const std::vector<std::uint8_t>& pixels,
                                          const std::vector<std::string>& codes, int pad_bit = 0);

// The counts as host 4-byte integers, as a histogram record holds them.
std::vector<std::uint8_t> hfd_count_bytes(const HfdCounts& counts);

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_HFD_ENCODER_H
