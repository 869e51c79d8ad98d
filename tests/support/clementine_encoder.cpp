// Test encoder for Clementine-compressed images.
#include "support/clementine_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace vornex::test {

namespace {

// Builds byte streams in the Clementine layout: a header of scale, quantiser and Huffman tables,
// then one continuous bit stream of coded 8 x 8 blocks. For each block encode_clementine has
// clementine_quantise turn pixels into zigzag-ordered integers, and ClementineBitWriter::block
// turns those into Huffman symbols with extra bits. The same ClementineTables value must feed the
// header, the quantiser and the writer, or the coded data will not match its own header. Pending
// bits stay in the writer from block to block, so finish comes after the last one.
constexpr std::array<std::uint16_t, 16> kDcCounts = {0, 1, 5, 1, 1, 1, 1, 1,
                                                     1, 0, 0, 0, 0, 0, 0, 0};
// Entry i counts the codes of length i + 1. The entries add up to 162, the size of kAcValues; 0x7d
// puts 125 of them at 16 bits.
constexpr std::array<std::uint16_t, 16> kAcCounts = {0, 2, 1, 3, 3, 2, 4, 3,
                                                     5, 5, 4, 4, 0, 0, 1, 0x7d};
// Symbols in order of code length: the high four bits are the run of zeros, the low four the size.
// The first two, 0x01 and 0x02, get the 2-bit codes. The largest size present is 10, so values up
// to 1023 in magnitude can be coded.
constexpr std::array<std::uint8_t, 162> kAcValues = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

void put_le16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Code and size of every symbol of a table (canonical codes, lengths in count order).
template <std::size_t N>
void make_codes(const std::array<std::uint16_t, 16>& counts,
                const std::array<std::uint8_t, N>& values, std::array<std::uint32_t, 256>& codes,
                std::array<int, 256>& sizes) {
  // A size of 0 marks a symbol without a code, which put_code checks.
  sizes.fill(0);
  std::uint32_t code = 0;
  std::size_t k = 0;
  // With the DC counts 0, 1, 5, 1, symbol 0 gets 00, symbols 1 to 5 get 010 to 110, and symbol 6
  // gets 1110.
  for (int len = 1; len <= 16; ++len) {
    for (int n = 0; n < counts[static_cast<std::size_t>(len - 1)]; ++n) {
      if (k >= N) throw std::logic_error("more codes than values");
      codes[values[k]] = code++;
      sizes[values[k]] = len;
      ++k;
    }
    // The shift also happens for lengths without codes; this keeps every shorter code from being a
    // prefix of a longer one.
    code <<= 1;
  }
}

// Counts the bits of the absolute value: 0 gives 0, -5 gives 3, 256 gives 9.
int magnitude_bits(std::int32_t v) {
  std::uint32_t a = static_cast<std::uint32_t>(std::abs(v));
  int n = 0;
  while (a != 0) {
    ++n;
    a >>= 1;
  }
  return n;
}

// The value's extra bits: v itself when positive, v + 2^size - 1 when negative.
std::uint32_t extra_bits(std::int32_t v, int size) {
  // For size 3, 5 is sent as 101 and -5 as -5 + 8 - 1 = 2, or 010. A leading 0 bit therefore tells
  // a reader that the value is negative.
  return static_cast<std::uint32_t>(v >= 0 ? v : v + (1 << size) - 1);
}

}  // namespace

ClementineTables clementine_tables(std::uint16_t scalef, std::uint16_t entry) {
  ClementineTables t;
  t.scalef = scalef;
  t.table.fill(entry);
  t.dc_counts = kDcCounts;
  // The DC symbols are the sizes 0 to 11 themselves, one for each of the 12 codes in kDcCounts.
  for (int i = 0; i < 12; ++i)
    t.dc_values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  t.ac_counts = kAcCounts;
  t.ac_values = kAcValues;
  return t;
}

// The field order is the format: 2 + 128 + 32 + 12 + 32 + 162 = 368 bytes, with the 16-bit fields
// low byte first.
std::vector<std::uint8_t> clementine_header(const ClementineTables& t) {
  std::vector<std::uint8_t> out;
  put_le16(out, t.scalef);
  for (std::uint16_t e : t.table) put_le16(out, e);
  for (std::uint16_t c : t.dc_counts) put_le16(out, c);
  out.insert(out.end(), t.dc_values.begin(), t.dc_values.end());
  for (std::uint16_t c : t.ac_counts) put_le16(out, c);
  out.insert(out.end(), t.ac_values.begin(), t.ac_values.end());
  return out;
}

float clementine_step(const ClementineTables& t, int k) {
  // Only the low byte of an entry counts here, though the header stores all 16 bits. With scalef
  // 64 and entry 16, x is 16.5, q is 16 and the step 256, so larger entries give finer steps.
  const double x =
      t.scalef * static_cast<double>(t.table[static_cast<std::size_t>(k)] & 0xFF) / 64.0 + 0.5;
  int q = static_cast<int>(std::floor(static_cast<float>(x)));
  // Keeps a zero entry or scale from dividing by zero; the largest step is thus 4096.
  if (q < 1) q = 1;
  return static_cast<float>(4096.0 / q);
}

const std::array<int, 64>& zigzag_order() {
  static const std::array<int, 64> order = [] {
    std::array<int, 64> o{};
    int i = 0;
    for (int d = 0; d < 15; ++d) {
      // Even diagonals run from bottom-left to top-right, odd ones the other way.
      for (int step = 0; step <= d; ++step) {
        // The row falls on even diagonals and rises on odd ones, so the order starts 0, 1, 8, 16,
        // 9, 2.
        const int row = d % 2 == 0 ? d - step : step;
        const int col = d - row;
        // Diagonals beyond the seventh run partly outside the block; skipping those cells leaves
        // exactly 64 entries.
        if (row < 8 && col < 8) o[static_cast<std::size_t>(i++)] = 8 * row + col;
      }
    }
    return o;
  }();
  return order;
}

ClementineBitWriter::ClementineBitWriter(const ClementineTables& t) {
  make_codes(t.dc_counts, t.dc_values, dc_code_, dc_size_);
  make_codes(t.ac_counts, t.ac_values, ac_code_, ac_size_);
}

// Writes the low `count` bits of `bits`, highest first; bits above them are ignored. A byte goes
// out as soon as it is full, so at most 7 bits wait in acc_ between calls.
void ClementineBitWriter::raw(std::uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    acc_ = (acc_ << 1) | ((bits >> i) & 1u);
    if (++bits_ == 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ = 0;
      bits_ = 0;
    }
  }
}

void ClementineBitWriter::put_code(const std::array<std::uint32_t, 256>& codes,
                                   const std::array<int, 256>& sizes, std::uint8_t symbol) {
  // Without this check a missing code would write no bits at all and silently shift everything
  // after it.
  if (sizes[symbol] == 0) throw std::logic_error("symbol without a code");
  raw(codes[symbol], sizes[symbol]);
}

// A difference of -5 has size 3, so with the usual tables it becomes the code 100 followed by the
// extra bits 010. A difference of 0 is the size code alone.
void ClementineBitWriter::dc(std::int32_t difference) {
  const int size = magnitude_bits(difference);
  put_code(dc_code_, dc_size_, static_cast<std::uint8_t>(size));
  if (size > 0) raw(extra_bits(difference, size), size);
}

void ClementineBitWriter::ac(int run, std::int32_t value) {
  const int size = magnitude_bits(value);
  // A run of 2 before -5 gives symbol 0x23. Runs above 15 would lose their high bits in the cast,
  // so block breaks them up first.
  ac_symbol(static_cast<std::uint8_t>((run << 4) | size));
  if (size > 0) raw(extra_bits(value, size), size);
}

void ClementineBitWriter::ac_symbol(std::uint8_t symbol) { put_code(ac_code_, ac_size_, symbol); }

void ClementineBitWriter::block(const std::array<std::int32_t, 64>& zz, std::int32_t& predictor) {
  dc(zz[0] - predictor);
  // The caller's predictor is updated here, so blocks must be coded in stream order.
  predictor = zz[0];
  // Finds the last non-zero AC value. The search stops at 0, so a block with only a DC value skips
  // the loop below and ends with eob.
  int last = 63;
  while (last > 0 && zz[static_cast<std::size_t>(last)] == 0) --last;
  int run = 0;
  for (int i = 1; i <= last; ++i) {
    const std::int32_t v = zz[static_cast<std::size_t>(i)];
    if (v == 0) {
      ++run;
      continue;
    }
    // A run of 20 zeros becomes one zrl for 16 of them and a run of 4 in the next symbol.
    while (run > 15) {
      zrl();
      run -= 16;
    }
    ac(run, v);
    run = 0;
  }
  // A block whose last value is non-zero is already complete at 64 values; an end code there would
  // be read as the start of the next block.
  if (last < 63) eob();
}

std::vector<std::uint8_t> ClementineBitWriter::finish() {
  // With 3 bits pending this adds five 1 bits, which makes raw push the last byte. On a byte
  // boundary nothing is added.
  if (bits_ > 0) raw((1u << (8 - bits_)) - 1, 8 - bits_);
  return out_;
}

// Evaluates the cosine transform directly from its double sum for each coefficient, then divides
// by the step from clementine_step. Slot i of the result holds natural index order[i].
std::array<std::int32_t, 64> clementine_quantise(const ClementineTables& t,
                                                 const std::array<std::uint8_t, 64>& pixels) {
  const double pi = std::acos(-1.0);
  std::array<std::int32_t, 64> zz{};
  const std::array<int, 64>& order = zigzag_order();
  for (int i = 0; i < 64; ++i) {
    const int k = order[static_cast<std::size_t>(i)];
    const int v = k / 8;
    const int u = k % 8;
    double sum = 0.0;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        sum += (pixels[static_cast<std::size_t>(8 * y + x)] - 128.0) *
               std::cos((2 * x + 1) * u * pi / 16.0) * std::cos((2 * y + 1) * v * pi / 16.0);
      }
    }
    // The zero-frequency factors scale the transform: a flat block of 255 gives 0.25 x 0.5 x 64 x
    // 127 = 1016, which a step of 256 rounds to 4.
    const double au = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
    const double av = v == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
    const double f = 0.25 * au * av * sum;
    const double q = std::round(f / clementine_step(t, k));
    // The clamp keeps AC sizes at 9 or less and DC differences within 512, size 10, so the usual
    // tables have a code for each.
    zz[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::clamp(q, -256.0, 256.0));
  }
  return zz;
}

std::vector<std::uint8_t> encode_clementine(const ClementineTables& t, int lines, int line_samples,
                                            const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> out = clementine_header(t);
  ClementineBitWriter writer(t);
  const int blocks_across = (line_samples + 7) / 8;
  // Integer division drops a partial band: 70 lines code only the first 64.
  for (int band = 0; band < lines / 32; ++band) {
    // DC prediction restarts with each band and carries across its four block rows. The bit stream
    // itself is not aligned between bands.
    std::int32_t predictor = 0;
    for (int row = 0; row < 4; ++row) {
      for (int bx = 0; bx < blocks_across; ++bx) {
        std::array<std::uint8_t, 64> px{};
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            // With 20 samples per line the third block spans columns 16 to 23, and columns 20 to
            // 23 repeat column 19.
            const int sx = std::min(bx * 8 + x, line_samples - 1);
            const int sy = band * 32 + row * 8 + y;
            px[static_cast<std::size_t>(8 * y + x)] =
                pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(line_samples) +
                       static_cast<std::size_t>(sx)];
          }
        }
        writer.block(clementine_quantise(t, px), predictor);
      }
    }
  }
  const std::vector<std::uint8_t> data = writer.finish();
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace vornex::test
