// Scaling down by area averaging: the shapes, the means, and the rows handed on.
#include "driver/scale_down.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vornex::driver {
namespace {

// Keeps what it is given.
class KeepingSink final : public PictureSink {
 public:
  PictureShape shape;
  std::vector<unsigned char> bytes;
  // A count rather than a flag, so that a second finish() would show.
  int finished = 0;
  void begin(const PictureShape& s) override { shape = s; }
  void write_rows(const unsigned char* rows, std::int64_t count) override {
    // The byte count comes from the stored shape, so begin() has to run before the first rows
    // arrive.
    bytes.insert(bytes.end(), rows, rows + count * shape.width * (shape.bits / 8));
  }
  void finish() override { ++finished; }
};

struct ShapeCase {
  std::int64_t width, height, max_side, want_width, want_height;
};

// The shorter side is scaled by the same ratio and cut: 10 x 9 to 4 gives 9 * 4 / 10 = 3.6, so 3.
// 100 x 1 to 10 would give 0 and is raised to 1. A limit above both sides, as in 7 x 7 to 100,
// never enlarges.
TEST(ScaledShape, LongerSideAtMostTheLimitRoundedDownAtLeastOne) {
  const ShapeCase cases[] = {
      {6, 4, 3, 3, 2},
      {4, 6, 3, 2, 3},
      {5, 5, 2, 2, 2},
      {100, 1, 10, 10, 1},
      {1000, 3, 10, 10, 1},
      {7, 7, 7, 7, 7},
      {7, 7, 100, 7, 7},
      {10, 9, 4, 4, 3},
      {70000, 2, 65500, 65500, 1},
      {46080, 23040, 1000, 1000, 500},
  };
  for (const ShapeCase& c : cases) {
    const PictureShape out = scaled_shape({c.width, c.height, 8}, c.max_side);
    EXPECT_EQ(out.width, c.want_width) << c.width << "x" << c.height << " to " << c.max_side;
    EXPECT_EQ(out.height, c.want_height) << c.width << "x" << c.height << " to " << c.max_side;
  }
}

// Runs `samples` (width × height, 8 or 16 bits) through the sink, `rows_at_once` rows a call.
KeepingSink scale(const std::vector<std::uint16_t>& samples, std::int64_t width,
                  std::int64_t height, int bits, std::int64_t max_side, int rows_at_once = 1) {
  auto keeping = std::make_unique<KeepingSink>();
  // Ownership moves into the scaling sink on the next line, so this plain pointer is the only way
  // left to look at the results, and it must not be used after `sink` is gone.
  KeepingSink* seen = keeping.get();
  auto sink = make_scale_down_sink(std::move(keeping), max_side);
  sink->begin({width, height, bits});
  std::vector<unsigned char> bytes;
  for (std::uint16_t v : samples) {
    if (bits == 16) {
      // 16-bit samples are copied in the machine's own byte order, two bytes each, the way the
      // precision test below reads its result back.
      const std::size_t at = bytes.size();
      bytes.resize(at + 2);
      std::memcpy(bytes.data() + at, &v, 2);
    } else {
      bytes.push_back(static_cast<unsigned char>(v));
    }
  }
  const auto row_bytes = static_cast<std::size_t>(width * (bits / 8));
  for (std::int64_t y = 0; y < height; y += rows_at_once) {
    // The last call is cut to the rows that remain: 4 rows at 3 a call go as 3 and then 1.
    const std::int64_t n = std::min<std::int64_t>(rows_at_once, height - y);
    sink->write_rows(bytes.data() + static_cast<std::size_t>(y) * row_bytes, n);
  }
  sink->finish();
  // The result is copied while `sink` still lives, since the object behind `seen` is destroyed
  // with it on return.
  KeepingSink out = *seen;
  return out;
}

TEST(ScaleDown, WholeFactorsGiveTheRoundedMeanOfEachBlock) {
  // 6 x 4 to 3 x 2: blocks of 2 x 2.
  const std::vector<std::uint16_t> in = {0,  1,  2,  3,  4,   5,   //
                                         1,  1,  3,  3,  9,   9,   //
                                         10, 20, 30, 40, 50,  60,  //
                                         10, 20, 30, 41, 255, 255};
  // With blocks two rows high, calls of 1 row split every block and calls of 3 split the second
  // one, so partial sums must survive from one call to the next. The 4 hands over the whole
  // picture.
  for (int at_once : {1, 3, 4}) {
    const KeepingSink out = scale(in, 6, 4, 8, 3, at_once);
    EXPECT_EQ(out.shape.width, 3);
    EXPECT_EQ(out.shape.height, 2);
    // (0+1+1+1)/4 = 0.75 -> 1; (2+3+3+3)/4 = 2.75 -> 3; (4+5+9+9)/4 = 6.75 -> 7;
    // 60/4 = 15; 141/4 = 35.25 -> 35; 620/4 = 155.
    EXPECT_EQ(out.bytes, (std::vector<unsigned char>{1, 3, 7, 15, 35, 155})) << at_once;
    // The scaling sink must pass finish() on to the sink behind it exactly once.
    EXPECT_EQ(out.finished, 1);
  }
}

TEST(ScaleDown, HalvesRoundUp) {
  const KeepingSink out = scale({0, 1}, 2, 1, 8, 1);
  EXPECT_EQ(out.bytes, (std::vector<unsigned char>{1}));  // 0.5 -> 1
}

TEST(ScaleDown, FractionalFactorsWeighByTheCoveredPart) {
  // 3 x 1 to 2 x 1: output 0 covers sample 0 and half of sample 1, output 1 the other half
  // and sample 2: (2*0 + 1*90) / 3 = 30, (1*90 + 2*30) / 3 = 50.
  EXPECT_EQ(scale({0, 90, 30}, 3, 1, 8, 2).bytes, (std::vector<unsigned char>{30, 50}));
  // 5 x 5 to 2 x 2 of a constant stays that constant; a ramp gives the weighted means.
  EXPECT_EQ(scale(std::vector<std::uint16_t>(25, 77), 5, 5, 8, 2).bytes,
            (std::vector<unsigned char>(4, 77)));
  // Every row is 0, 10, 20, 30, 40, so the vertical weighting changes nothing and both output rows
  // must be equal. Each output spans 2.5 columns; doubling the weights to 2, 2 and 1 keeps them
  // whole, with a sum of 5.
  std::vector<std::uint16_t> ramp;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) ramp.push_back(static_cast<std::uint16_t>(10 * x));
  }
  // Columns 0, 1 and half of 2: (2*0 + 2*10 + 1*20) / 5 = 8; the rest: (20 + 60 + 80) / 5 = 32.
  EXPECT_EQ(scale(ramp, 5, 5, 8, 2).bytes, (std::vector<unsigned char>{8, 32, 8, 32}));
}

TEST(ScaleDown, SixteenBitSamplesKeepTheirPrecision) {
  // The four samples add up to 131070, more than 16 bits hold, so the sum needs a wider type than
  // the samples.
  const KeepingSink out = scale({65535, 65534, 0, 1}, 2, 2, 16, 1);
  ASSERT_EQ(out.shape.bits, 16);
  std::uint16_t v = 0;
  std::memcpy(&v, out.bytes.data(), 2);
  EXPECT_EQ(v, 32768);  // 131070 / 4 = 32767.5 -> 32768
}

TEST(ScaleDown, APictureThatFitsPassesThrough) {
  // The longer side equals the limit here, which still counts as fitting: the samples must arrive
  // unchanged.
  const std::vector<std::uint16_t> in = {5, 6, 7, 8};
  const KeepingSink out = scale(in, 2, 2, 8, 2);
  EXPECT_EQ(out.shape.width, 2);
  EXPECT_EQ(out.bytes, (std::vector<unsigned char>{5, 6, 7, 8}));
}

}  // namespace
}  // namespace vornex::driver
