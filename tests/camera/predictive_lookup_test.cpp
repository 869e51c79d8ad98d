// Symbol decoding through the code lookup against the bit-by-bit walk of the tree: the
// same symbols, the same stream position after each, and the same end inside a code,
// for every code table on random bits.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "camera/detail/predictive.h"
#include "camera/detail/state.h"
#include "camera/zan.h"
#include "camera_fixture.h"

namespace {

using vornex::camera::PredictiveLookup;
using vornex::camera::PredictiveStream;

class PredictiveLookupTest : public CameraTest, public testing::WithParamInterface<int> {};

TEST_P(PredictiveLookupTest, DecodesAsTheBitByBitWalk) {
  ASSERT_EQ(decodeTable(GetParam()), 0);
  const vornex::camera::PredictiveTree& tree = vornex::camera::camera_state().tree;
  auto lookup = std::make_unique<PredictiveLookup>();
  vornex::camera::build_lookup(tree, *lookup);

  std::mt19937 random(static_cast<unsigned>(GetParam()) + 41);
  for (int round = 0; round < 40; ++round) {
    // Lengths down to a few bytes, so that codes run into the end of the data.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(round < 20 ? round + 1 : 3000));
    // Mostly short codes (small differences), with stretches of random bits.
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = static_cast<std::uint8_t>(i % 7 < 4 ? random() & random() : random());
    }
    PredictiveStream walk(data.data(), static_cast<std::int64_t>(data.size()));
    PredictiveStream table(data.data(), static_cast<std::int64_t>(data.size()));
    table.use_lookup(lookup.get());
    for (int n = 0;; ++n) {
      std::uint8_t a = 0;
      std::uint8_t b = 0;
      const bool walked = walk.symbol(tree, a);
      const bool looked = table.symbol(tree, b);
      ASSERT_EQ(walked, looked) << "round " << round << " symbol " << n;
      ASSERT_EQ(walk.pos_, table.pos_) << "round " << round << " symbol " << n;
      ASSERT_EQ(walk.used_, table.used_) << "round " << round << " symbol " << n;
      if (!walked) break;
      ASSERT_EQ(a, b) << "round " << round << " symbol " << n;
    }
    // Runs: the same symbols as one at a time, and the same count when the data ends.
    PredictiveStream one(data.data(), static_cast<std::int64_t>(data.size()));
    PredictiveStream runs(data.data(), static_cast<std::int64_t>(data.size()));
    runs.use_lookup(lookup.get());
    std::vector<std::uint8_t> singles;
    std::uint8_t s = 0;
    while (one.symbol(tree, s)) singles.push_back(s);
    std::vector<std::uint8_t> batched;
    std::uint8_t piece[37];
    for (;;) {
      const int got = runs.symbols(tree, 37, piece);
      batched.insert(batched.end(), piece, piece + got);
      if (got < 37) break;
    }
    EXPECT_EQ(batched, singles) << "round " << round;
    EXPECT_EQ(runs.pos_, one.pos_);
    EXPECT_EQ(runs.used_, one.used_);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, PredictiveLookupTest, testing::Range(0, 8));

}  // namespace
