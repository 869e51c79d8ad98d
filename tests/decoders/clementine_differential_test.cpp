// The Clementine decoder against the straightforward decoder of clementine_reference.h:
// the same pixels, byte for byte, for coded images of many sizes and quantisers, for
// random streams through real and random code tables, and for damaged and cut images,
// whether the first pass keeps every decoded block or only some of them, with either
// vector width of the transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decoders/clementine.h"
#include "decoders/clementine_reference.h"
#include "decoders/detail/clementine_internal.h"
#include "support/clementine_encoder.h"
#include "support/message_capture.h"
#include "support/simd_cap.h"

namespace {

using vornex::test::clementine_tables;
using vornex::test::ClementineTables;
using vornex::test::reference_clementine;
using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  Bytes pixels;
  std::string messages;
  std::string errors;  // written straight to standard error
};

Decoded decode(const Bytes& file, int lines, int line_samples) {
  Decoded d;
  d.pixels.assign(static_cast<std::size_t>(lines) * static_cast<std::size_t>(line_samples), 0);
  vornex::test::MessageCapture capture;
  std::FILE* f = vornex::test::temp_file_with(file);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vornex::decoders::decomp_clementine(d.pixels.data(), lines, line_samples, f), 0);
  d.errors = testing::internal::GetCapturedStderr();
  std::fclose(f);
  d.messages = capture.text();
  return d;
}

// Limits what the first pass keeps, and caps the transform's vector forms, while it lives.
class DecoderSettings {
 public:
  DecoderSettings(std::int64_t kept_words, const char* level) : cap_(level) {
    vornex::set_clementine_kept_words_limit(kept_words);
  }
  ~DecoderSettings() { vornex::reset_clementine_state(); }
  DecoderSettings(const DecoderSettings&) = delete;
  DecoderSettings& operator=(const DecoderSettings&) = delete;

 private:
  vornex::test::SimdCap cap_;
};

// Everything kept (the default limit, -1), nothing kept, and keeping that stops part of
// the way (in the first band, or a few bands in); with the widest transform the processor
// has, and once with each narrower form.
struct Settings {
  std::int64_t kept_words;
  const char* level;
};
constexpr Settings kSettings[] = {{-1, "avx"},   {0, "avx"},   {100, "avx"},
                                  {3000, "avx"}, {-1, "none"}, {-1, "sse2"}};

// Decodes `file` with every setting and expects the reference's pixels and no text on
// standard error.
void expect_as_reference(const Bytes& file, int lines, int line_samples, const std::string& what) {
  const Bytes want = reference_clementine(file, lines, line_samples);
  for (const Settings& s : kSettings) {
    DecoderSettings settings(s.kept_words, s.level);
    const Decoded d = decode(file, lines, line_samples);
    ASSERT_EQ(d.pixels, want) << what << ", kept words " << s.kept_words << ", kernels " << s.level;
    ASSERT_EQ(d.errors, "") << what;
  }
}

// The limit of kept words is the decoder's own state: decoding an image keeps it (only the
// image's tables start afresh), resetting the decoder's state restores the default.
TEST(ResetClementineState, RestoresTheLimitOfKeptWords) {
  vornex::reset_clementine_state();
  const std::int64_t fresh = vornex::clementine_kept_words_limit();
  EXPECT_GT(fresh, 0);
  vornex::set_clementine_kept_words_limit(100);
  const ClementineTables t = clementine_tables(64, 16);
  const Bytes file = vornex::test::encode_clementine(t, 32, 16, Bytes(32 * 16, 90));
  (void)decode(file, 32, 16);
  EXPECT_EQ(vornex::clementine_kept_words_limit(), 100);
  vornex::reset_clementine_state();
  EXPECT_EQ(vornex::clementine_kept_words_limit(), fresh);
  vornex::set_clementine_kept_words_limit(0);
  vornex::set_clementine_kept_words_limit(-1);
  EXPECT_EQ(vornex::clementine_kept_words_limit(), fresh);
}

enum class Picture { smooth, tiles, noise };

Bytes picture(Picture kind, int lines, int line_samples, std::mt19937& rng) {
  Bytes p(static_cast<std::size_t>(lines) * static_cast<std::size_t>(line_samples));
  const int tile_values[] = {0, 37, 128, 129, 200, 255};
  for (int y = 0; y < lines; ++y) {
    for (int x = 0; x < line_samples; ++x) {
      int v = 0;
      switch (kind) {
        case Picture::smooth:
          v = static_cast<int>(128 + 90 * std::sin(x / 23.0) * std::cos(y / 17.0)) +
              static_cast<int>(rng() % 9) - 4;
          break;
        case Picture::tiles:
          // Flat 8 x 8 tiles (blocks with only a DC value, often the same one) with a
          // textured tile here and there.
          v = tile_values[((x / 8) * 7 + (y / 8) * 3) % 6];
          if ((x / 8 + y / 8) % 5 == 0) v = (v + (x * y) % 61) % 256;
          break;
        case Picture::noise:
          v = static_cast<int>(rng() % 256);
          break;
      }
      p[static_cast<std::size_t>(y) * static_cast<std::size_t>(line_samples) +
        static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
  return p;
}

struct ImageCase {
  int lines;
  int line_samples;
  std::uint16_t scalef;
  std::uint16_t entry;
  Picture kind;
};

class ClementineMatchesReference : public testing::TestWithParam<ImageCase> {};

TEST_P(ClementineMatchesReference, OnCodedImages) {
  const ImageCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(c.lines * 131 + c.line_samples));
  const Bytes pixels = picture(c.kind, c.lines, c.line_samples, rng);
  ClementineTables t = clementine_tables(c.scalef, c.entry);
  // Coarser steps towards the high frequencies, as real tables have.
  for (std::size_t k = 0; k < 64; ++k)
    t.table[k] = static_cast<std::uint16_t>(std::min<int>(255, c.entry + static_cast<int>(k)));
  expect_as_reference(vornex::test::encode_clementine(t, c.lines, c.line_samples, pixels), c.lines,
                      c.line_samples, "coded image");
}

INSTANTIATE_TEST_SUITE_P(
    Images, ClementineMatchesReference,
    testing::Values(ImageCase{32, 8, 64, 16, Picture::smooth},      // one block column
                    ImageCase{64, 384, 256, 128, Picture::smooth},  // 48 blocks a row
                    ImageCase{96, 100, 128, 100, Picture::tiles},   // partial blocks
                    ImageCase{72, 13, 1000, 200, Picture::noise},   // values clamped to 256
                    ImageCase{128, 256, 64, 40, Picture::tiles},    // many DC-only blocks
                    ImageCase{64, 120, 300, 255, Picture::noise},   // dense blocks
                    ImageCase{40, 57, 20, 1, Picture::smooth}));    // coarse: nearly all zero

// Blocks drawn from a small set, in random order: DC-only blocks of neighbouring values
// (each of which the decoder transforms once and then repeats) among blocks with a few AC
// values in one row or in several.
TEST(ClementineMatchesReferenceOnRandomData, RepeatedBlocks) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 8; ++trial) {
    const ClementineTables t = clementine_tables(static_cast<std::uint16_t>(64 + 40 * trial), 50);
    vornex::test::ClementineBitWriter w(t);
    Bytes file = vornex::test::clementine_header(t);
    const int line_samples = 8 * (1 + trial % 5) + trial % 3;
    const int blocks = 2 * 4 * ((line_samples + 7) / 8);
    std::int32_t predictor = 0;
    for (int b = 0; b < blocks; ++b) {
      if (b == blocks / 2) predictor = 0;  // the second band
      std::array<std::int32_t, 64> zz{};
      zz[0] = static_cast<std::int32_t>(rng() % 9) - 4;
      const unsigned kind = rng() % 4;
      if (kind == 1) zz[1 + rng() % 5] = static_cast<std::int32_t>(rng() % 3) + 1;
      if (kind == 2) zz[static_cast<std::size_t>(rng() % 64)] = -1;
      w.block(zz, predictor);
    }
    const Bytes data = w.finish();
    file.insert(file.end(), data.begin(), data.end());
    expect_as_reference(file, 64, line_samples, "trial " + std::to_string(trial));
  }
}

// The end of the data in the middle of a block: the last value's extra bits cut short by
// 1 to 7 bits, and codes of all-zero bits (DC category 0 and end of block) that the zero
// bits past the end of the data would seem to hold. Neither may decode.
TEST(ClementineMatchesReferenceOnRandomData, BlocksCutByTheEndOfTheData) {
  const ClementineTables t = clementine_tables(300, 40);
  for (int category = 0; category < 12; ++category) {
    vornex::test::ClementineBitWriter w(t);
    Bytes file = vornex::test::clementine_header(t);
    // The first DC difference moves where the last block ends within its byte.
    w.dc(category == 0 ? 0 : (1 << category) - 1);
    w.eob();
    for (int b = 0; b < 2; ++b) {
      w.dc(0);
      w.eob();
    }
    w.dc(3);
    for (int k = 1; k < 64; ++k) w.ac(0, k % 2 == 0 ? 200 : -201);  // 8 extra bits each
    const Bytes data = w.finish();
    file.insert(file.end(), data.begin(), data.end());
    for (std::size_t cut = 0; cut < 3; ++cut) {
      expect_as_reference(Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(cut)), 32, 8,
                          "category " + std::to_string(category) + ", cut " + std::to_string(cut));
    }
  }
  // One-bit codes: 0 is DC category 0 and 0 is the end of a block, so a byte of zeros
  // holds four blocks; data ending on a byte boundary must not go on into its padding.
  ClementineTables zero_codes = t;
  zero_codes.dc_counts = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
  zero_codes.ac_counts = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  zero_codes.ac_values[0] = 0x00;
  for (std::size_t bytes = 1; bytes <= 9; ++bytes) {
    Bytes file = vornex::test::clementine_header(zero_codes);
    file.insert(file.end(), bytes, 0x00);
    expect_as_reference(file, 64, 8 * static_cast<int>(bytes % 3 + 1),
                        "zero bytes " + std::to_string(bytes));
  }
}

// Random Huffman tables: codes of every length up to 16, code spaces full or not, and
// values that name no usable symbol (DC categories above 16, odd run/size pairs).
void random_codes(std::mt19937& rng, std::array<std::uint16_t, 16>& counts, std::uint8_t* values,
                  int value_count, int value_range) {
  counts.fill(0);
  std::int32_t code = 0;
  int total = 0;
  for (int l = 1; l <= 16; ++l) {
    const int room = std::min((1 << l) - code, value_count - total);
    int n = 0;
    if (room > 0 && rng() % 3 != 0)
      n = static_cast<int>(rng() % static_cast<unsigned>(room / 2 + 1));
    if (l == 16 && room > 0 && rng() % 2 == 0) n = room;  // a full code space now and then
    counts[static_cast<std::size_t>(l - 1)] = static_cast<std::uint16_t>(n);
    total += n;
    code = (code + n) << 1;
  }
  for (int i = 0; i < value_count; ++i)
    values[i] = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(value_range));
}

// Reading codes through the lookup and the 64-bit bit buffer gives what reading them bit
// by bit gives: random bits (undecodable codes, long codes and data ending anywhere
// included) through the usual and random tables.
TEST(ClementineMatchesReferenceOnRandomData, RandomStreams) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 120; ++trial) {
    ClementineTables t = clementine_tables(static_cast<std::uint16_t>(1 + rng() % 300),
                                           static_cast<std::uint16_t>(rng() % 256));
    if (trial % 3 == 2) {
      random_codes(rng, t.dc_counts, t.dc_values.data(), 12, trial % 2 == 0 ? 12 : 20);
      random_codes(rng, t.ac_counts, t.ac_values.data(), 162, 256);
    }
    Bytes file = vornex::test::clementine_header(t);
    const std::size_t n = rng() % 6000;
    for (std::size_t i = 0; i < n; ++i) {
      // Mostly zero bits make long runs of short codes; the rest is noise.
      file.push_back(static_cast<std::uint8_t>(trial % 2 == 0 ? rng() & rng() & rng() : rng()));
    }
    const int line_samples = 1 + static_cast<int>(rng() % 90);
    expect_as_reference(file, 64, line_samples, "trial " + std::to_string(trial));
  }
}

// A coded image with flipped bits, and the same image cut short at many places (in the
// header, at a block's end, in the middle of a code).
TEST(ClementineMatchesReferenceOnRandomData, DamagedAndCutImages) {
  std::mt19937 rng(21);
  const int lines = 64;
  const int line_samples = 40;
  const Bytes whole =
      vornex::test::encode_clementine(clementine_tables(256, 60), lines, line_samples,
                                      picture(Picture::smooth, lines, line_samples, rng));
  for (int trial = 0; trial < 40; ++trial) {
    Bytes damaged = whole;
    const int flips = 1 + trial % 4;
    for (int i = 0; i < flips; ++i) {
      const std::size_t at = 368 + rng() % (damaged.size() - 368);
      damaged[at] = static_cast<std::uint8_t>(damaged[at] ^ (1u << (rng() % 8)));
    }
    expect_as_reference(damaged, lines, line_samples, "flips, trial " + std::to_string(trial));
  }
  const std::size_t cuts[] = {0, 1, 367, 368, 369, 370, 371, 400};
  for (std::size_t cut : cuts) {
    expect_as_reference(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)),
                        lines, line_samples, "cut at " + std::to_string(cut));
  }
  for (std::size_t cut = 380; cut < whole.size(); cut += 1 + rng() % 97) {
    expect_as_reference(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)),
                        lines, line_samples, "cut at " + std::to_string(cut));
  }
}

// Hand-made blocks the coded images never hold: coded zeros (run/size symbols with size
// 0), chains of 0xF0 codes, runs past position 63, values far beyond 256, DC categories of
// 12 and 16 bits and one above 16, codes that name nothing, and blocks that end at
// position 63 without an end-of-block code.
TEST(ClementineMatchesReferenceOnRandomData, OddBlocks) {
  ClementineTables t = clementine_tables(200, 30);
  // DC categories 0 to 8 in codes of 2 to 6 bits, 12 as 1111110, 16 and 17 as 111111100
  // and 111111101; codes beginning 11111111 name nothing.
  t.dc_counts = {0, 1, 5, 1, 1, 1, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  t.dc_values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 17};
  // Four 16-bit AC codes (run 15 with sizes 7 to 10) become coded zeros.
  t.ac_values[158] = 0x10;
  t.ac_values[159] = 0x50;
  t.ac_values[160] = 0xA0;
  t.ac_values[161] = 0xE0;
  const std::uint8_t coded_zeros[] = {0x10, 0x50, 0xA0, 0xE0};
  std::mt19937 rng(3);
  for (int trial = 0; trial < 30; ++trial) {
    vornex::test::ClementineBitWriter w(t);
    Bytes file = vornex::test::clementine_header(t);
    const int blocks = 4 * 6 * 2;
    for (int b = 0; b < blocks; ++b) {
      const bool last = b == blocks - 5;  // a block that ends the image on some trials
      if (last && trial % 3 == 1) {
        w.raw(0b111111101, 9);  // DC category 17
        w.raw(rng() & 0xFFFF, 16);
      } else if (last && trial % 3 == 2) {
        w.raw(0xFFFF, 16);  // no code
      } else if (b % 5 == 1) {
        w.raw(0b1111110, 7);  // DC category 12
        w.raw(rng() & 0xFFF, 12);
      } else if (b % 5 == 3) {
        w.raw(0b111111100, 9);  // DC category 16
        w.raw(rng() & 0xFFFF, 16);
      } else {
        w.dc(static_cast<std::int32_t>(rng() % 511) - 255);
      }
      // Positions as the decoder counts them; the block ends once they pass 63.
      int k = 1;
      while (k < 64) {
        const unsigned pick = rng() % 10;
        if (pick == 0) {
          w.zrl();
          k += 16;
        } else if (pick == 1) {
          w.ac(15, static_cast<std::int32_t>(rng() % 63) + 1);  // may run past 63
          k += 16;
        } else if (pick == 2) {
          const std::uint8_t symbol = coded_zeros[rng() % 4];
          w.ac_symbol(symbol);
          k += (symbol >> 4) + 1;
        } else if (pick == 3 && trial % 2 == 0) {
          w.eob();
          break;
        } else {
          const int run = static_cast<int>(rng() % 3);
          const std::int32_t v = static_cast<std::int32_t>(rng() % 2001) - 1000;
          w.ac(run, v == 0 ? 700 : v);
          k += run + 1;
        }
      }
    }
    const Bytes data = w.finish();
    file.insert(file.end(), data.begin(), data.end());
    expect_as_reference(file, 64, 48, "trial " + std::to_string(trial));
  }
}

}  // namespace
