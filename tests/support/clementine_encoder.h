// Test encoder for Clementine-compressed images: the header of tables, Huffman coding of
// quantised 8 x 8 blocks, and whole images through a forward cosine transform.
#ifndef VORNEX_TESTS_SUPPORT_CLEMENTINE_ENCODER_H
#define VORNEX_TESTS_SUPPORT_CLEMENTINE_ENCODER_H

#include <array>
#include <cstdint>
#include <vector>

namespace vornex::test {

// What the 368-byte header holds. The defaults are the usual JPEG luminance codes.
struct ClementineTables {
  std::uint16_t scalef = 64;
  std::array<std::uint16_t, 64> table{};  // row-major quantisation entries
  std::array<std::uint16_t, 16> dc_counts{};
  std::array<std::uint8_t, 12> dc_values{};
  std::array<std::uint16_t, 16> ac_counts{};
  std::array<std::uint8_t, 162> ac_values{};
};

// Tables with every quantisation entry equal to `entry` and the usual luminance codes.
ClementineTables clementine_tables(std::uint16_t scalef, std::uint16_t entry);

// The 368 header bytes.
std::vector<std::uint8_t> clementine_header(const ClementineTables& tables);

// The decoder's quantiser step of natural index k (4096 / q).
float clementine_step(const ClementineTables& tables, int k);

// Natural index of each zigzag position, worked out by walking the diagonals.
const std::array<int, 64>& zigzag_order();

// Bit writer with the tables' Huffman codes, most significant bit first; the last byte is
// padded with 1 bits.
class ClementineBitWriter {
 public:
  explicit ClementineBitWriter(const ClementineTables& tables);
  void raw(std::uint32_t bits, int count);
  void dc(std::int32_t difference);      // size category and extra bits
  void ac(int run, std::int32_t value);  // run of zeros (0-15) and a non-zero value
  void ac_symbol(std::uint8_t symbol);   // a bare run/size symbol
  void eob() { ac_symbol(0x00); }
  void zrl() { ac_symbol(0xF0); }
  // One block of quantised values in zigzag order; `predictor` is the previous DC value.
  void block(const std::array<std::int32_t, 64>& zz, std::int32_t& predictor);
  std::vector<std::uint8_t> finish();

 private:
  void put_code(const std::array<std::uint32_t, 256>& codes, const std::array<int, 256>& sizes,
                std::uint8_t symbol);
  std::array<std::uint32_t, 256> dc_code_{};
  std::array<int, 256> dc_size_{};
  std::array<std::uint32_t, 256> ac_code_{};
  std::array<int, 256> ac_size_{};
  std::vector<std::uint8_t> out_;
  std::uint32_t acc_ = 0;
  int bits_ = 0;
};

// Quantised zigzag values of one 8 x 8 block of pixels (row-major).
std::array<std::int32_t, 64> clementine_quantise(const ClementineTables& tables,
                                                 const std::array<std::uint8_t, 64>& pixels);

// A whole image (header and coded blocks) in the decoder's order: 32-line bands, 4 block
// rows each, blocks left to right; partial blocks are padded by repeating the last column.
// Only whole bands are coded.
std::vector<std::uint8_t> encode_clementine(const ClementineTables& tables, int lines,
                                            int line_samples,
                                            const std::vector<std::uint8_t>& pixels);

}  // namespace vornex::test

#endif  // VORNEX_TESTS_SUPPORT_CLEMENTINE_ENCODER_H
