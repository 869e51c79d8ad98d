// The predictive decoder: synchronisation lines, the three prediction modes, and data that
// ends or loses its pattern.
#include <cstdint>
#include <random>
#include <vector>

#include "access/ry.h"
#include "camera/zan.h"
#include "camera_fixture.h"
#include "common/handles.h"
#include "support/camera_encoder.h"

// The camera decompressor's own names.
using namespace vornex::camera;

namespace {

using PredictiveDecomp = CameraTest;

struct Decoded {
  std::vector<std::uint8_t> pixels;  // the lines decoded
  int lines = 0;
  int error = 0;
  int error_count = 0;
};

Decoded decode(const std::vector<std::uint8_t>& data, int lines, int width, int mode) {
  Decoded d;
  vornex::RyOwned<std::uint8_t> image(
      predictive_decomp_main(data.data(), static_cast<std::int64_t>(data.size()), lines, width,
                             0xF0CA, mode & 1, mode & 2, &d.lines, &d.error, &d.error_count));
  if (image) d.pixels.assign(image.get(), image.get() + static_cast<std::size_t>(d.lines) * width);
  return d;
}

struct ModeCase {
  int mode;
  std::vector<std::uint8_t> second_line;
};

TEST_F(PredictiveDecomp, SecondLineByMode) {
  // width 4, table 0 (8-bit codes): sync line 10 20 30 40, then symbols 1 1 1 1
  const std::vector<std::uint8_t> data = {0xCA, 0xF0, 0x10, 0x20, 0x30, 0x40, 1, 1, 1, 1};
  const ModeCase cases[] = {
      {1, {1, 2, 3, 4}},
      {2, {0x11, 0x21, 0x31, 0x41}},
      {3, {0x11, 0x22, 0x33, 0x44}},
  };
  ASSERT_EQ(decodeTable(0), 0);
  for (const ModeCase& c : cases) {
    const Decoded d = decode(data, 2, 4, c.mode);
    ASSERT_EQ(d.lines, 2) << c.mode;
    EXPECT_EQ(std::vector<std::uint8_t>(d.pixels.begin(), d.pixels.begin() + 4),
              (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(std::vector<std::uint8_t>(d.pixels.begin() + 4, d.pixels.end()), c.second_line)
        << c.mode;
    EXPECT_EQ(d.error, 0);
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(PredictiveDecomp, SumsWrapAt256) {
  ASSERT_EQ(decodeTable(0), 0);
  const Decoded d = decode({0xCA, 0xF0, 0, 0, 200, 100}, 2, 2, 1);
  ASSERT_EQ(d.lines, 2);
  EXPECT_EQ(d.pixels[2], 200);
  EXPECT_EQ(d.pixels[3], 44);
}

TEST_F(PredictiveDecomp, DataWithoutThePatternLosesSyncAtLineZero) {
  ASSERT_EQ(decodeTable(0), 0);
  const Decoded d = decode({0xF0, 0xCA, 1, 2, 3, 4}, 1, 4, 1);
  EXPECT_EQ(d.lines, 0);
  EXPECT_EQ(d.error, 1033);
  EXPECT_EQ(d.error_count, 1);
  EXPECT_EQ(messages(),
            "lost sync, line 0 -- predictive_decomp_main tried to read past EOF, error 1033");
}

TEST_F(PredictiveDecomp, DataEndingInALineKeepsTheLinesBefore) {
  ASSERT_EQ(decodeTable(0), 0);
  // sync line, one full line, half of the third
  const Decoded d = decode({0xCA, 0xF0, 1, 2, 3, 4, 1, 1, 1, 1, 1, 1}, 3, 4, 2);
  EXPECT_EQ(d.lines, 2);
  EXPECT_EQ(d.error, 1033);
  EXPECT_EQ(d.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 2, 3, 4, 5}));
  EXPECT_EQ(messages(), "predictive_decomp_main tried to read past EOF, error 1033");
}

TEST_F(PredictiveDecomp, HugeLineCountIsBoundedByTheData) {
  ASSERT_EQ(decodeTable(0), 0);
  // A header may claim a million lines; the decoder sizes its image by the data.
  const Decoded d = decode({0xCA, 0xF0, 9, 9, 9, 9}, 1 << 20, 4, 1);
  EXPECT_EQ(d.lines, 1);
  EXPECT_EQ(d.error, 1033);
}

// Pixels whose differences the coarse table can code: a walk over its seven symbols.
std::vector<std::uint8_t> coarse_image(int width, int lines, int mode, unsigned seed) {
  static constexpr std::uint8_t kSymbols[] = {0, 1, 10, 100, 156, 246, 255};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> img(static_cast<std::size_t>(width) * lines);
  std::vector<std::uint8_t> above(static_cast<std::size_t>(width));
  for (int y = 0; y < lines; ++y) {
    std::uint8_t* line = img.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t sum = 0;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t s = y % 128 == 0 ? static_cast<std::uint8_t>(rng()) : kSymbols[rng() % 7];
      if (y % 128 == 0) {
        line[x] = s;
      } else if (mode == 1) {
        sum = static_cast<std::uint8_t>(sum + s);
        line[x] = sum;
      } else if (mode == 2) {
        line[x] = static_cast<std::uint8_t>(s + above[static_cast<std::size_t>(x)]);
      } else {
        sum = static_cast<std::uint8_t>(sum + s);
        line[x] = static_cast<std::uint8_t>(sum + above[static_cast<std::size_t>(x)]);
      }
    }
    std::copy(line, line + width, above.begin());
  }
  return img;
}

TEST_F(PredictiveDecomp, SyncLineReachedMidByteAndAtOddOffsets) {
  // Line 127 of the coarse table ends wherever its variable-length codes end: find
  // streams where it ends inside a byte whose successor lies at an odd and at an even
  // distance, and one where it ends at a byte boundary at an odd distance.
  bool mid_odd = false;
  bool mid_even = false;
  bool aligned_odd = false;
  ASSERT_EQ(decodeTable(7), 0);
  for (unsigned seed = 1; seed < 200 && !(mid_odd && mid_even && aligned_odd); ++seed) {
    const int mode = 1 + static_cast<int>(seed % 3);
    const std::vector<std::uint8_t> img = coarse_image(16, 140, mode, seed);
    std::vector<std::int64_t> sync;
    const std::vector<std::uint8_t> data =
        vornex::test::encode_predictive(img, 16, 140, mode, 7, &sync);
    ASSERT_EQ(sync.size(), 1u);
    const std::int64_t next_byte = (sync[0] + 7) / 8;
    const bool mid = sync[0] % 8 != 0;
    const bool odd = next_byte % 2 != 0;
    mid_odd |= mid && odd;
    mid_even |= mid && !odd;
    aligned_odd |= !mid && odd;
    const Decoded d = decode(data, 140, 16, mode);
    ASSERT_EQ(d.lines, 140) << seed;
    ASSERT_EQ(d.pixels, img) << seed;
  }
  EXPECT_TRUE(mid_odd);
  EXPECT_TRUE(mid_even);
  EXPECT_TRUE(aligned_odd);
  EXPECT_EQ(messages(), "");
}

struct TableCase {
  int table;
  int mode;
};
class PredictiveRoundTrip : public CameraTest, public testing::WithParamInterface<TableCase> {};

TEST_P(PredictiveRoundTrip, EncodedImageDecodesExactly) {
  const TableCase& c = GetParam();
  const int width = 32;
  const int lines = 272;  // synchronisation lines 0, 128 and 256
  std::vector<std::uint8_t> img;
  if (c.table == 7) {
    img = coarse_image(width, lines, c.mode, 7);
  } else {
    // a smooth picture with noise, so that short and long codes both occur
    std::mt19937 rng(static_cast<unsigned>(c.table * 10 + c.mode));
    for (int y = 0; y < lines; ++y) {
      for (int x = 0; x < width; ++x)
        img.push_back(static_cast<std::uint8_t>(x * 3 + y + rng() % 7));
    }
  }
  const std::vector<std::uint8_t> data =
      vornex::test::encode_predictive(img, width, lines, c.mode, c.table);
  ASSERT_EQ(decodeTable(c.table), 0);
  const Decoded d = decode(data, lines, width, c.mode);
  ASSERT_EQ(d.lines, lines);
  EXPECT_EQ(d.pixels, img);
  EXPECT_EQ(d.error, 0);
}
INSTANTIATE_TEST_SUITE_P(Tables, PredictiveRoundTrip,
                         testing::Values(TableCase{0, 1}, TableCase{0, 2}, TableCase{0, 3},
                                         TableCase{1, 3}, TableCase{2, 1}, TableCase{3, 2},
                                         TableCase{4, 3}, TableCase{5, 1}, TableCase{6, 2},
                                         TableCase{7, 1}, TableCase{7, 2}, TableCase{7, 3}));

}  // namespace
