// HFD line decoding through the code lookup of a tree against the bit-by-bit walk of the
// same tree: the same pixels for coded lines, random bytes, short lines and short buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "access/ry.h"
#include "decoders/detail/hfd_internal.h"
#include "decoders/hfd.h"
#include "support/hfd_encoder.h"

namespace {

// A copy of the tree in nodes of its own: a tree that RylCreateHFDTree did not make is
// decoded bit by bit.
HFD_node* copy_of(const HFD_node* n, std::vector<HFD_node*>& nodes) {
  if (n == nullptr) return nullptr;
  auto* c = new HFD_node{nullptr, n->value, nullptr};
  nodes.push_back(c);
  c->left = copy_of(n->left, nodes);
  c->right = copy_of(n->right, nodes);
  return c;
}

std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& src, std::int32_t capacity,
                                 const HFD_node* tree) {
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(capacity), 0xA5);
  std::int32_t src_len = static_cast<std::int32_t>(src.size());
  std::int32_t dst_len = capacity;
  EXPECT_EQ(RylHFDDecompress(src.data(), dst.data(), &src_len, &dst_len, tree), 1);
  return dst;
}

struct CountsCase {
  const char* name;
  int spread;  // how widely the differences of the coded lines spread
};

class HfdLookup : public testing::TestWithParam<CountsCase> {};

TEST_P(HfdLookup, DecodesAsTheBitByBitWalk) {
  vornex::reset_hfd_lookup();
  std::mt19937 random(static_cast<unsigned>(GetParam().spread) + 3);
  // Lines of a random walk; its differences give the histogram, so short and long codes
  // (well past the lookup's 12 bits for rare differences) both occur.
  std::vector<std::vector<std::uint8_t>> lines;
  std::geometric_distribution<int> step(1.0 / GetParam().spread);
  for (int y = 0; y < 40; ++y) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(1 + random() % 700));
    int v = static_cast<int>(random() % 256);
    for (auto& p : line) {
      v += (random() & 1) != 0 ? step(random) : -step(random);
      p = static_cast<std::uint8_t>(v);
    }
    lines.push_back(line);
  }
  const vornex::test::HfdCounts counts = vornex::test::hfd_histogram(lines);
  const std::vector<std::uint8_t> count_bytes = vornex::test::hfd_count_bytes(counts);
  HFD_node* tree = RylCreateHFDTree(count_bytes.data(), static_cast<std::int32_t>(count_bytes.size()));
  ASSERT_NE(tree, nullptr);
  std::vector<HFD_node*> nodes;
  const HFD_node* walk = copy_of(tree, nodes);
  const std::vector<std::string> codes = vornex::test::hfd_codes(counts);

  for (const auto& line : lines) {
    const std::vector<std::uint8_t> coded = vornex::test::hfd_encode_line(line, codes, 1);
    const auto size = static_cast<std::int32_t>(line.size());
    EXPECT_EQ(decode(coded, size, tree), line);
    // Buffers shorter and longer than the line, and the line cut short.
    for (std::int32_t capacity : {1, size / 2 + 1, size + 9}) {
      EXPECT_EQ(decode(coded, capacity, tree), decode(coded, capacity, walk));
    }
    const std::vector<std::uint8_t> cut(coded.begin(),
                                        coded.begin() + static_cast<long>(coded.size() / 2 + 1));
    EXPECT_EQ(decode(cut, size, tree), decode(cut, size, walk));
  }
  // Random bytes: every code the tree has, in every alignment.
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(1 + random() % 400));
    for (auto& b : src) b = static_cast<std::uint8_t>(random());
    const auto capacity = static_cast<std::int32_t>(1 + random() % 4000);
    ASSERT_EQ(decode(src, capacity, tree), decode(src, capacity, walk)) << "round " << round;
  }
  RylFreeHFDTree(tree);
  for (HFD_node* n : nodes) delete n;
}

const CountsCase kCounts[] = {{"Narrow", 2}, {"Medium", 6}, {"Wide", 60}};
INSTANTIATE_TEST_SUITE_P(Histograms, HfdLookup, testing::ValuesIn(kCounts),
                         [](const testing::TestParamInfo<CountsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
