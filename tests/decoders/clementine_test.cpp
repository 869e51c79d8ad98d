// Tests of the Clementine decoder: exact outputs of small hand-made streams, round trips
// through the test encoder, and damaged input. clementine_differential_test.cpp compares
// it with a straightforward decoder.
#include "decoders/clementine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "decoders/detail/clementine_internal.h"
#include "support/clementine_encoder.h"
#include "support/message_capture.h"

namespace {

using vornex::test::clementine_tables;
using vornex::test::ClementineBitWriter;
using vornex::test::ClementineTables;
using vornex::test::MessageCapture;

using Block = std::array<std::int32_t, 64>;

struct Decoded {
  std::vector<std::uint8_t> pixels;
  std::string messages;
  std::string errors;  // what was written straight to standard error
};

Decoded decode(const std::vector<std::uint8_t>& file_bytes, int lines, int line_samples) {
  Decoded d;
  d.pixels.assign(static_cast<std::size_t>(lines) * static_cast<std::size_t>(line_samples), 0);
  MessageCapture capture;
  std::FILE* f = vornex::test::temp_file_with(file_bytes);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vornex::decoders::decomp_clementine(d.pixels.data(), lines, line_samples, f), 0);
  d.errors = testing::internal::GetCapturedStderr();
  std::fclose(f);
  d.messages = capture.text();
  return d;
}

// Header followed by the given blocks (zigzag values), 4 x blocks_across a band.
std::vector<std::uint8_t> stream_of(const ClementineTables& t, const std::vector<Block>& blocks,
                                    int blocks_per_band) {
  std::vector<std::uint8_t> out = vornex::test::clementine_header(t);
  ClementineBitWriter w(t);
  std::int32_t predictor = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (b % static_cast<std::size_t>(blocks_per_band) == 0) predictor = 0;
    w.block(blocks[b], predictor);
  }
  const std::vector<std::uint8_t> data = w.finish();
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Block dc_only(std::int32_t value) {
  Block b{};
  b[0] = value;
  return b;
}

std::uint8_t at(const Decoded& d, int line_samples, int y, int x) {
  return d.pixels[static_cast<std::size_t>(y * line_samples + x)];
}

// Every pixel of the 8 x 8 block whose top-left corner is (y0, x0) and that lies inside
// the line equals `value`.
void expect_block(const Decoded& d, int line_samples, int y0, int x0, int value) {
  for (int y = y0; y < y0 + 8; ++y) {
    for (int x = x0; x < std::min(x0 + 8, line_samples); ++x) {
      ASSERT_EQ(at(d, line_samples, y, x), value) << "pixel " << y << "," << x;
    }
  }
}

// scalef 64 with entries 16 gives q = 16 and step 256: a DC value j decodes to 128 + 32 j.
// The entries' high bytes are ignored.
ClementineTables step256() { return clementine_tables(64, 0x0110); }

TEST(ClementineDecoder, DcOnlyBlocksRestartTheirPredictorAtEveryBand) {
  // Two bands of one block column; values chosen apart so that no count has a neighbour.
  const std::vector<Block> blocks = {dc_only(1), dc_only(1), dc_only(-2), dc_only(-2),
                                     dc_only(3), dc_only(3), dc_only(3),  dc_only(-2)};
  const Decoded d = decode(stream_of(step256(), blocks, 4), 64, 8);
  EXPECT_EQ(d.messages, "");
  const int expected[] = {160, 160, 64, 64, 224, 224, 224, 64};
  for (int b = 0; b < 8; ++b) expect_block(d, 8, 8 * b, 0, expected[b]);
}

TEST(ClementineDecoder, NeighbouringCountsMoveTheReconstruction) {
  // DC values 1, 1, 1, 0 with step 256: value 1 (count 3, one 0 below, no 2 above)
  // reconstructs at 0.947 (pixel 158), value 0 (count 1, three 1s above) at 0.333 (139).
  const Decoded d =
      decode(stream_of(step256(), {dc_only(1), dc_only(1), dc_only(1), dc_only(0)}, 4), 32, 8);
  const int expected[] = {158, 158, 158, 139};
  for (int b = 0; b < 4; ++b) expect_block(d, 8, 8 * b, 0, expected[b]);
}

TEST(ClementineDecoder, ZeroRunCodesReachALatePosition) {
  // Zigzag position 39 is natural index 36 (row 4, column 4): the block alternates
  // 128 +- 32 with the signs of cos((2x + 1) pi / 4) cos((2y + 1) pi / 4). Coding it takes
  // two 0xF0 codes before the value.
  Block b{};
  b[39] = 1;
  const Decoded d = decode(stream_of(step256(), {b, b, b, b}, 4), 32, 8);
  const int sign[8] = {1, -1, -1, 1, 1, -1, -1, 1};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 8; ++x) {
      ASSERT_EQ(at(d, 8, y, x), 128 + 32 * sign[x] * sign[y % 8]) << y << "," << x;
    }
  }
}

TEST(ClementineDecoder, PartialLastBlockKeepsOnlyTheColumnsInsideTheLine) {
  // 12 samples: two blocks a row, the second with 4 columns inside the line.
  std::vector<Block> blocks;
  for (int row = 0; row < 4; ++row) {
    blocks.push_back(dc_only(1));
    blocks.push_back(dc_only(-2));
  }
  const Decoded d = decode(stream_of(step256(), blocks, 8), 32, 12);
  for (int row = 0; row < 4; ++row) {
    expect_block(d, 12, 8 * row, 0, 160);
    expect_block(d, 12, 8 * row, 8, 64);
  }
}

TEST(ClementineDecoder, LinesPastTheLastWholeBandStayZero) {
  const Decoded d = decode(stream_of(step256(), std::vector<Block>(4, dc_only(1)), 4), 40, 8);
  expect_block(d, 8, 24, 0, 160);
  expect_block(d, 8, 32, 0, 0);
}

TEST(ClementineDecoder, QuantisedValuesBeyondTheTablesAreClamped) {
  // DC values +-400 are taken as +-256, far outside the pixel range either way.
  const Decoded d = decode(
      stream_of(step256(), {dc_only(400), dc_only(400), dc_only(-400), dc_only(-400)}, 4), 32, 8);
  expect_block(d, 8, 0, 0, 255);
  expect_block(d, 8, 16, 0, 0);
}

TEST(ClementineDecoder, ZeroQuantiserIsTakenAsOne) {
  // scalef 0 makes every q zero; taken as 1 (step 4096), a zero DC value still gives 128.
  const Decoded d =
      decode(stream_of(clementine_tables(0, 16), std::vector<Block>(4, dc_only(0)), 4), 32, 8);
  expect_block(d, 8, 0, 0, 128);
}

TEST(ClementineDecoder, RunPastTheLastPositionEndsTheBlock) {
  const ClementineTables t = step256();
  std::vector<std::uint8_t> file = vornex::test::clementine_header(t);
  ClementineBitWriter w(t);
  // Block 1: DC 1, three 0xF0 codes (to position 49), then run 15 would pass 63.
  w.dc(1);
  w.zrl();
  w.zrl();
  w.zrl();
  w.ac(15, 1);
  // Blocks 2 to 4 are plain and must decode as coded.
  for (int i = 0; i < 3; ++i) {
    w.dc(0);
    w.eob();
  }
  const std::vector<std::uint8_t> data = w.finish();
  file.insert(file.end(), data.begin(), data.end());
  const Decoded d = decode(file, 32, 8);
  for (int b = 0; b < 4; ++b) expect_block(d, 8, 8 * b, 0, 160);
}

TEST(ClementineDecoder, UndecodableCodeEndsTheImageAndKeepsWhatWasDecoded) {
  const ClementineTables t = step256();
  std::vector<std::uint8_t> file = vornex::test::clementine_header(t);
  ClementineBitWriter w(t);
  w.dc(1);
  w.eob();
  w.raw(0xFFFF, 16);  // no DC code is 16 one bits long
  w.raw(0xFFFF, 16);
  const std::vector<std::uint8_t> data = w.finish();
  file.insert(file.end(), data.begin(), data.end());
  const Decoded d = decode(file, 32, 8);
  expect_block(d, 8, 0, 0, 160);
  expect_block(d, 8, 8, 0, 0);
  expect_block(d, 8, 24, 0, 0);
}

TEST(ClementineDecoder, DataEndingEarlyKeepsWhatWasDecoded) {
  std::vector<std::uint8_t> pixels(64 * 16);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>((i * 7) % 256);
  const ClementineTables t = clementine_tables(256, 128);
  const std::vector<std::uint8_t> whole = vornex::test::encode_clementine(t, 64, 16, pixels);
  // Keep the header and half of the coded data.
  const std::vector<std::uint8_t> cut(whole.begin(),
                                      whole.begin() + 368 + (whole.size() - 368) / 2);
  const Decoded part = decode(cut, 64, 16);
  EXPECT_EQ(part.errors, "");
  EXPECT_EQ(std::count(part.pixels.begin() + 63 * 16, part.pixels.end(), 0), 16);
  EXPECT_GT(std::count_if(part.pixels.begin(), part.pixels.begin() + 8 * 16,
                          [](std::uint8_t v) { return v != 0; }),
            0);
}

struct RoundTripCase {
  int lines;
  int line_samples;
  std::uint16_t scalef;
  std::uint16_t entry;
  int max_error;
};

class ClementineRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ClementineRoundTrip, DecodesCloseToTheEncodedPixels) {
  const RoundTripCase& c = GetParam();
  std::mt19937 rng(1234);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.lines * c.line_samples));
  for (int y = 0; y < c.lines; ++y) {
    for (int x = 0; x < c.line_samples; ++x) {
      const double smooth = 128 + 90 * std::sin(x / 23.0) * std::cos(y / 17.0);
      const int noise = static_cast<int>(rng() % 9) - 4;
      pixels[static_cast<std::size_t>(y * c.line_samples + x)] =
          static_cast<std::uint8_t>(std::clamp(static_cast<int>(smooth) + noise, 0, 255));
    }
  }
  const ClementineTables t = clementine_tables(c.scalef, c.entry);
  const Decoded d = decode(vornex::test::encode_clementine(t, c.lines, c.line_samples, pixels),
                           c.lines, c.line_samples);
  EXPECT_EQ(d.messages, "");
  EXPECT_EQ(d.errors, "");
  const int covered = (c.lines / 32) * 32;
  int worst = 0;
  double total = 0;
  for (int y = 0; y < covered; ++y) {
    for (int x = 0; x < c.line_samples; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * c.line_samples + x);
      const int e = std::abs(d.pixels[i] - pixels[i]);
      worst = std::max(worst, e);
      total += e;
    }
  }
  EXPECT_LE(worst, c.max_error);
  EXPECT_LT(total / (covered * c.line_samples), c.max_error / 3.0);
  for (std::size_t i = static_cast<std::size_t>(covered * c.line_samples); i < d.pixels.size();
       ++i) {
    ASSERT_EQ(d.pixels[i], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Images, ClementineRoundTrip,
    testing::Values(RoundTripCase{64, 384, 256, 128, 8},     // step 8, 48 blocks a row
                    RoundTripCase{40, 384, 64, 255, 12},     // step 16, 8 lines left over
                    RoundTripCase{32, 13, 256, 128, 8},      // partial blocks in every row
                    RoundTripCase{96, 100, 128, 100, 10}));  // step 20.5

struct HeaderFaultCase {
  const char* name;
  std::size_t file_bytes;               // bytes of the file kept
  void (*damage)(ClementineTables& t);  // what is wrong with the tables
  const char* message;
};

const HeaderFaultCase kHeaderFaults[] = {
    {"Truncated", 100, [](ClementineTables&) {},
     "decomp_clementine: couldn't read the 368-byte header of tables; the image stays black.\n"},
    {"TooManyDcCodes", 400, [](ClementineTables& t) { t.dc_counts[8] = 5; },
     "decomp_clementine: the DC code counts name more codes than the table has values; the image "
     "stays black.\n"},
    {"AcCodeSpaceOverflow", 400,
     [](ClementineTables& t) {
       t.ac_counts.fill(0);
       t.ac_counts[0] = 3;  // three codes of one bit
     },
     "decomp_clementine: the AC code counts overflow the code space; the image stays black.\n"},
};

class ClementineHeaderFault : public testing::TestWithParam<HeaderFaultCase> {};

TEST_P(ClementineHeaderFault, LeavesTheImageBlackWithAMessage) {
  const HeaderFaultCase& c = GetParam();
  ClementineTables t = step256();
  c.damage(t);
  std::vector<std::uint8_t> file = vornex::test::clementine_header(t);
  file.resize(c.file_bytes, 0x55);
  const Decoded d = decode(file, 32, 8);
  EXPECT_EQ(d.messages, c.message);
  EXPECT_EQ(std::count(d.pixels.begin(), d.pixels.end(), 0), 256);
}

INSTANTIATE_TEST_SUITE_P(Headers, ClementineHeaderFault, testing::ValuesIn(kHeaderFaults),
                         [](const testing::TestParamInfo<HeaderFaultCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(ClementineDecoder, HeaderWithoutDataGivesABlackImage) {
  const Decoded d = decode(vornex::test::clementine_header(step256()), 32, 8);
  EXPECT_EQ(d.messages, "");
  EXPECT_EQ(std::count(d.pixels.begin(), d.pixels.end(), 0), 256);
}

TEST(ClementineDecoder, RandomDataNeverLeavesTheBlock) {
  // Arbitrary bits through real tables: the sanitizer build checks every access.
  std::mt19937 rng(99);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<std::uint8_t> file = vornex::test::clementine_header(clementine_tables(
        static_cast<std::uint16_t>(rng() % 300), static_cast<std::uint16_t>(rng() % 256)));
    const std::size_t n = rng() % 3000;
    for (std::size_t i = 0; i < n; ++i) file.push_back(static_cast<std::uint8_t>(rng()));
    const int line_samples = 1 + static_cast<int>(rng() % 70);
    const Decoded d = decode(file, 64, line_samples);
    EXPECT_EQ(d.errors, "");
  }
}

}  // namespace

namespace {

TEST(ClementineDecoder, ReadsAStreamOfUnknownSize) {
  // A memory stream has no file size to ask for: the data is gathered until its end.
  std::vector<std::uint8_t> file =
      stream_of(step256(), {dc_only(1), dc_only(1), dc_only(-2), dc_only(-2)}, 4);
  std::FILE* f = fmemopen(file.data(), file.size(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> pixels(32 * 8, 0);
  EXPECT_EQ(vornex::decoders::decomp_clementine(pixels.data(), 32, 8, f), 0);
  std::fclose(f);
  EXPECT_EQ(pixels[0], 160);
  EXPECT_EQ(pixels[31 * 8 + 7], 64);
}

}  // namespace
