// Symbol decoding through the code lookup against the bit-by-bit walk of the tree: the
// same symbols, the same stream position after each, and the same end inside a code,
// for every code table on random bits, and for a tree with codes longer than a lookup.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "camera/detail/predictive.h"
#include "camera/detail/state.h"
#include "camera/zan.h"
#include "camera_fixture.h"

// The camera decompressor's own names.
using namespace vornex::camera;

namespace {

using vornex::camera::PredictiveLookup;
using vornex::camera::PredictiveStream;
using vornex::camera::PredictiveTree;

// The lookup made the plain way: every entry by walking its bits from the root.
std::vector<PredictiveLookup::Entry> walked_entries(const PredictiveTree& tree, int bits) {
  std::vector<PredictiveLookup::Entry> entries(std::size_t{1} << bits);
  for (unsigned b = 0; b < entries.size(); ++b) {
    unsigned node = 0;
    PredictiveLookup::Entry entry{0, 0};
    for (int i = 0; i < bits; ++i) {
      std::uint8_t next = 0;
      if (vornex::camera::tree_step(tree, node, (b >> i) & 1u, next)) {
        entry = {next, static_cast<std::uint8_t>(i + 1)};
        break;
      }
      node = next;
    }
    if (entry.bits == 0) entry.value = static_cast<std::uint8_t>(node);
    entries[b] = entry;
  }
  return entries;
}

void expect_same_entries(const PredictiveTree& tree, const PredictiveLookup& lookup) {
  const std::vector<PredictiveLookup::Entry> want = walked_entries(tree, lookup.bits);
  ASSERT_EQ(lookup.entries.size(), want.size());
  for (std::size_t b = 0; b < want.size(); ++b) {
    ASSERT_EQ(lookup.entries[b].value, want[b].value) << "entry " << b;
    ASSERT_EQ(lookup.entries[b].bits, want[b].bits) << "entry " << b;
  }
}

// Decodes `data` one symbol at a time without and with the lookup, then in runs of random
// lengths, and compares symbols, positions and the end.
void expect_decodes_as_walk(const PredictiveTree& tree, const PredictiveLookup& lookup,
                            const std::vector<std::uint8_t>& data, std::mt19937& random) {
  PredictiveStream walk(data.data(), static_cast<std::int64_t>(data.size()));
  PredictiveStream table(data.data(), static_cast<std::int64_t>(data.size()));
  table.use_lookup(&lookup);
  std::vector<std::uint8_t> singles;
  for (int n = 0;; ++n) {
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    const bool walked = walk.symbol(tree, a);
    const bool looked = table.symbol(tree, b);
    ASSERT_EQ(walked, looked) << "symbol " << n;
    ASSERT_EQ(walk.pos_, table.pos_) << "symbol " << n;
    ASSERT_EQ(walk.used_, table.used_) << "symbol " << n;
    if (!walked) break;
    ASSERT_EQ(a, b) << "symbol " << n;
    singles.push_back(a);
  }
  // Runs of 1 to 40 symbols: whole loads of codes and the rest, near and far from the end.
  PredictiveStream runs(data.data(), static_cast<std::int64_t>(data.size()));
  runs.use_lookup(&lookup);
  std::vector<std::uint8_t> batched;
  std::uint8_t piece[40];
  for (;;) {
    const int want = 1 + static_cast<int>(random() % 40);
    const int got = runs.symbols(tree, want, piece);
    batched.insert(batched.end(), piece, piece + got);
    if (got < want) break;
  }
  EXPECT_EQ(batched, singles);
  EXPECT_EQ(runs.pos_, walk.pos_);
  EXPECT_EQ(runs.used_, walk.used_);
}

class PredictiveLookupTest : public CameraTest, public testing::WithParamInterface<int> {};

TEST_P(PredictiveLookupTest, DecodesAsTheBitByBitWalk) {
  ASSERT_EQ(decodeTable(GetParam()), 0);
  const PredictiveTree& tree = vornex::camera::camera_state().tree;
  auto lookup = std::make_unique<PredictiveLookup>();
  vornex::camera::build_lookup(tree, *lookup);
  // Every camera table is short enough for one lookup a code.
  EXPECT_TRUE(lookup->complete);
  EXPECT_EQ(lookup->bits, vornex::camera::tree_depth(tree));
  expect_same_entries(tree, *lookup);

  std::mt19937 random(static_cast<unsigned>(GetParam()) + 41);
  for (int round = 0; round < 40; ++round) {
    // Lengths down to a few bytes, so that codes run into the end of the data.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(round < 20 ? round + 1 : 3000));
    // Mostly short codes (small differences), with stretches of random bits.
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = static_cast<std::uint8_t>(i % 7 < 4 ? random() & random() : random());
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    expect_decodes_as_walk(tree, *lookup, data, random);
  }
}

TEST_P(PredictiveLookupTest, LineDecodersFormThePixelsOfTheWalk) {
  // The line decoders form each pixel as its symbol comes; through the lookup they must
  // give the pixels, the line above and the position of the walk, line by line, up to and
  // including the line that the data ends in.
  ASSERT_EQ(decodeTable(GetParam()), 0);
  const PredictiveTree& tree = vornex::camera::camera_state().tree;
  PredictiveLookup lookup;
  vornex::camera::build_lookup(tree, lookup);
  std::mt19937 random(static_cast<unsigned>(GetParam()) + 97);
  for (int mode = 1; mode <= 3; ++mode) {
    for (int round = 0; round < 6; ++round) {
      const int width = 16 * (1 + round);
      std::vector<std::uint8_t> data(static_cast<std::size_t>(50 + 400 * round));
      for (auto& b : data) b = static_cast<std::uint8_t>(random() & random());
      PredictiveStream walk(data.data(), static_cast<std::int64_t>(data.size()));
      PredictiveStream table(data.data(), static_cast<std::int64_t>(data.size()));
      table.use_lookup(&lookup);
      std::vector<std::uint8_t> start(static_cast<std::size_t>(width));
      for (auto& b : start) b = static_cast<std::uint8_t>(random());
      std::vector<std::uint8_t> walk_line(start.size());
      std::vector<std::uint8_t> walk_above = start;
      std::vector<std::uint8_t> table_line(start.size());
      std::vector<std::uint8_t> table_above = start;
      auto line = [&](PredictiveStream& stream, std::vector<std::uint8_t>& current,
                      std::vector<std::uint8_t>& above) {
        if (mode == 1) return vornex::camera::decompXPRED(stream, tree, width, current.data());
        if (mode == 2) {
          return vornex::camera::decompYPRED(stream, tree, width, current.data(), above.data());
        }
        return vornex::camera::decompXPREDYPRED(stream, tree, width, current.data(), above.data());
      };
      for (int y = 0;; ++y) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " round " << round << " line " << y);
        const vornex::camera::LineResult a = line(walk, walk_line, walk_above);
        const vornex::camera::LineResult b = line(table, table_line, table_above);
        ASSERT_EQ(a, b);
        ASSERT_EQ(walk.pos_, table.pos_);
        ASSERT_EQ(walk.used_, table.used_);
        ASSERT_EQ(walk_above, table_above);
        if (a != vornex::camera::LineResult::kOk) break;
        ASSERT_EQ(walk_line, table_line);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, PredictiveLookupTest, testing::Range(0, 8));

// A chain of 40 inner nodes: the code of symbol k is k ones and a zero, longer than a
// lookup from k = 16 on; after 39 ones the last node ends the code either way.
PredictiveTree chain_tree() {
  PredictiveTree tree;
  constexpr int kNodes = 40;
  for (int i = 0; i < kNodes; ++i) {
    const auto n = static_cast<std::size_t>(i);
    tree.zero[n] = static_cast<std::uint8_t>(i);
    if (i + 1 < kNodes) {
      tree.flags[n] = 2;
      tree.one[n] = static_cast<std::uint8_t>(i + 1);
    } else {
      tree.one[n] = 200;
    }
  }
  tree.built = true;
  return tree;
}

TEST(PredictiveLookupLongCodes, GoOnFromTheNodeTheLookupReaches) {
  const PredictiveTree tree = chain_tree();
  ASSERT_EQ(vornex::camera::tree_depth(tree), 40);
  PredictiveLookup lookup;
  vornex::camera::build_lookup(tree, lookup);
  EXPECT_FALSE(lookup.complete);
  EXPECT_EQ(lookup.bits, vornex::camera::kLookupBits);
  expect_same_entries(tree, lookup);
  std::mt19937 random(7);
  for (int round = 0; round < 30; ++round) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(round < 15 ? round + 1 : 2000));
    // Mostly ones: runs that pass the lookup's 16 bits and reach the chain's end.
    for (auto& b : data) {
      b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random() | random() | random());
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    expect_decodes_as_walk(tree, lookup, data, random);
  }
}

}  // namespace
