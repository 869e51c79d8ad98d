// HFD line decoding through the code lookup of a tree against a plain bit-by-bit decoder
// kept here and against the library's own walk of a copy of the tree: the same pixels, and
// the same untouched bytes after them, for coded lines cut at every length, buffers of
// every size, long codes, branches missing from a tree and random bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "access/ry.h"
#include "decoders/detail/hfd_internal.h"
#include "decoders/hfd.h"
#include "support/hfd_encoder.h"

namespace {

using vornex::test::HfdCounts;

constexpr std::uint8_t kUntouched = 0xA5;

// A copy of the tree in nodes of its own: a tree that RylCreateHFDTree did not make last is
// decoded without the lookup.
HFD_node* copy_of(const HFD_node* n, std::vector<HFD_node*>& nodes) {
  if (n == nullptr) return nullptr;
  auto* c = new HFD_node{nullptr, n->value, nullptr};
  nodes.push_back(c);
  c->left = copy_of(n->left, nodes);
  c->right = copy_of(n->right, nodes);
  return c;
}

struct OwnNodes {
  std::vector<HFD_node*> nodes;
  OwnNodes() = default;
  OwnNodes(const OwnNodes&) = delete;
  OwnNodes& operator=(const OwnNodes&) = delete;
  ~OwnNodes() {
    for (HFD_node* n : nodes) delete n;
  }
};

struct TreeOwner {
  HFD_node* root;
  explicit TreeOwner(HFD_node* r) : root(r) {}
  ~TreeOwner() { RylFreeHFDTree(root); }
  TreeOwner(const TreeOwner&) = delete;
  TreeOwner& operator=(const TreeOwner&) = delete;
};

HFD_node* tree_of(const HfdCounts& counts) {
  const std::vector<std::uint8_t> bytes = vornex::test::hfd_count_bytes(counts);
  return RylCreateHFDTree(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The line decoded one bit at a time, straight from the rules: the first byte is the first
// pixel; each leaf reached gives the next pixel while the buffer has room; a missing
// branch, a full buffer on reaching a leaf, or the end of the bytes ends the line.
std::vector<std::uint8_t> reference_decode(const std::vector<std::uint8_t>& src,
                                           std::int32_t capacity, const HFD_node* root) {
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(capacity), kUntouched);
  auto previous = src[0];
  dst[0] = previous;
  std::size_t out = 1;
  const HFD_node* node = root;
  for (std::size_t i = 1; i < src.size(); ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      node = ((src[i] >> bit) & 1) != 0 ? node->right : node->left;
      if (node == nullptr) return dst;
      if (node->left != nullptr || node->right != nullptr) continue;
      if (out >= dst.size()) return dst;
      previous = static_cast<std::uint8_t>(previous - node->value);
      dst[out++] = previous;
      node = root;
    }
  }
  return dst;
}

std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& src, std::int32_t capacity,
                                 const HFD_node* tree) {
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(capacity), kUntouched);
  std::int32_t src_len = static_cast<std::int32_t>(src.size());
  std::int32_t dst_len = capacity;
  EXPECT_EQ(RylHFDDecompress(src.data(), dst.data(), &src_len, &dst_len, tree), 1);
  return dst;
}

// The lookup (`tree`, made last) and the walk (`walk`, a copy) both give the reference.
void expect_as_reference(const std::vector<std::uint8_t>& src, std::int32_t capacity,
                         const HFD_node* tree, const HFD_node* walk, const std::string& what) {
  const std::vector<std::uint8_t> want = reference_decode(src, capacity, tree);
  ASSERT_EQ(decode(src, capacity, tree), want) << what << ", through the lookup";
  ASSERT_EQ(decode(src, capacity, walk), want) << what << ", bit by bit";
}

// Lines of a random walk whose steps spread about `spread` wide.
std::vector<std::vector<std::uint8_t>> walk_lines(std::mt19937& random, int spread, int count,
                                                  int longest) {
  std::vector<std::vector<std::uint8_t>> lines;
  std::geometric_distribution<int> step(1.0 / spread);
  for (int y = 0; y < count; ++y) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(1 + random() % longest));
    int v = static_cast<int>(random() % 256);
    for (auto& p : line) {
      v += (random() & 1) != 0 ? step(random) : -step(random);
      p = static_cast<std::uint8_t>(v);
    }
    lines.push_back(line);
  }
  return lines;
}

// One coded line cut after every byte, and decoded into buffers of every size up to past
// its end: lines and buffers that end at every place relative to the 8-byte loads, the
// rounds of four lookups and the end of the fast loop.
void expect_every_end(const std::vector<std::uint8_t>& line, const std::vector<std::string>& codes,
                      int pad_bit, const HFD_node* tree, const HFD_node* walk) {
  const std::vector<std::uint8_t> coded = vornex::test::hfd_encode_line(line, codes, pad_bit);
  const auto size = static_cast<std::int32_t>(line.size());
  ASSERT_EQ(decode(coded, size, tree), line);
  for (std::int32_t capacity = 1; capacity <= size + 4; ++capacity) {
    expect_as_reference(coded, capacity, tree, walk, "capacity " + std::to_string(capacity));
  }
  for (std::size_t length = 1; length <= coded.size(); ++length) {
    const std::vector<std::uint8_t> cut(coded.begin(), coded.begin() + static_cast<long>(length));
    expect_as_reference(cut, size + 3, tree, walk, "cut to " + std::to_string(length));
  }
}

struct CountsCase {
  const char* name;
  int spread;  // how widely the differences of the coded lines spread
};

class HfdLookup : public testing::TestWithParam<CountsCase> {};

TEST_P(HfdLookup, DecodesAsTheReference) {
  vornex::reset_hfd_lookup();
  std::mt19937 random(static_cast<unsigned>(GetParam().spread) + 3);
  // The differences of the lines give the histogram, so short and long codes (well past
  // the lookup's bits for rare differences) both occur.
  const std::vector<std::vector<std::uint8_t>> lines =
      walk_lines(random, GetParam().spread, 40, 700);
  const HfdCounts counts = vornex::test::hfd_histogram(lines);
  const TreeOwner tree(tree_of(counts));
  ASSERT_NE(tree.root, nullptr);
  OwnNodes own;
  const HFD_node* walk = copy_of(tree.root, own.nodes);
  const std::vector<std::string> codes = vornex::test::hfd_codes(counts);

  for (std::size_t y = 0; y < lines.size(); ++y) {
    SCOPED_TRACE("line " + std::to_string(y));
    const std::vector<std::uint8_t>& line = lines[y];
    if (y < 6) {
      expect_every_end(line, codes, static_cast<int>(y & 1), tree.root, walk);
      continue;
    }
    const std::vector<std::uint8_t> coded = vornex::test::hfd_encode_line(line, codes, 1);
    const auto size = static_cast<std::int32_t>(line.size());
    EXPECT_EQ(decode(coded, size, tree.root), line);
    for (std::int32_t capacity : {1, size / 2 + 1, size + 9}) {
      expect_as_reference(coded, capacity, tree.root, walk, "capacity " + std::to_string(capacity));
    }
  }
  // Random bytes: every code the tree has, in every alignment, with buffers shorter and
  // longer than what the bytes hold.
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(1 + random() % 400));
    for (auto& b : src) b = static_cast<std::uint8_t>(random());
    const auto capacity = static_cast<std::int32_t>(1 + random() % 2000);
    expect_as_reference(src, capacity, tree.root, walk, "random round " + std::to_string(round));
  }
}

const CountsCase kCounts[] = {{"Narrow", 2}, {"Medium", 6}, {"Wide", 60}};
INSTANTIATE_TEST_SUITE_P(Histograms, HfdLookup, testing::ValuesIn(kCounts),
                         [](const testing::TestParamInfo<CountsCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(HfdLookupCodes, CodesLongerThanTheLookupInEveryPlace) {
  // Counts falling like the Fibonacci numbers as differences grow (values 256, 255, 257,
  // 254, ...) give codes of 1 to 39 bits: the frequent short codes keep the lookup busy
  // between the rare long ones.
  HfdCounts counts{};
  std::vector<int> values;
  std::int32_t a = 1;
  std::int32_t b = 1;
  std::vector<std::int32_t> fibonacci;
  for (int k = 0; k < 40; ++k) {
    fibonacci.push_back(a);
    const std::int32_t next = a + b;
    a = b;
    b = next;
  }
  for (int k = 0; k < 40; ++k) {
    values.push_back(256 + ((k & 1) != 0 ? -(k + 1) / 2 : k / 2));
    counts[static_cast<std::size_t>(values.back() - 1)] =
        fibonacci[static_cast<std::size_t>(39 - k)];
  }
  const TreeOwner tree(tree_of(counts));
  ASSERT_NE(tree.root, nullptr);
  OwnNodes own;
  const HFD_node* walk = copy_of(tree.root, own.nodes);
  const std::vector<std::string> codes = vornex::test::hfd_codes(counts);
  ASSERT_GE(codes[static_cast<std::size_t>(values.back())].size(), 38u);
  std::mt19937 random(11);
  for (int y = 0; y < 4; ++y) {
    SCOPED_TRACE("line " + std::to_string(y));
    // Mostly the frequent values (short codes), now and then a rare one (long code).
    std::vector<std::uint8_t> line = {128};
    for (int x = 0; x < 300; ++x) {
      int v = values[random() % 7 == 0 ? 20 + random() % 20 : random() % 6];
      const int pixel = line.back() + 256 - v;
      if (pixel < 0 || pixel > 255) v = 256;
      line.push_back(static_cast<std::uint8_t>(line.back() + 256 - v));
    }
    expect_every_end(line, codes, y & 1, tree.root, walk);
  }
  for (int round = 0; round < 100; ++round) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(1 + random() % 300));
    for (auto& byte : src) byte = static_cast<std::uint8_t>(random());
    expect_as_reference(src, static_cast<std::int32_t>(1 + random() % 600), tree.root, walk,
                        "random round " + std::to_string(round));
  }
}

TEST(HfdLookupCodes, TreeWithMissingBranchesStopsWhereTheBranchIsMissing) {
  // root: 0 -> leaf 256; 1 -> (0 -> leaf 255; 1 -> (0 -> leaf 257; 1 -> nothing)).
  OwnNodes own;
  auto node = [&](HFD_node* left, std::int16_t value, HFD_node* right) {
    own.nodes.push_back(new HFD_node{left, value, right});
    return own.nodes.back();
  };
  HFD_node* inner = node(node(nullptr, 257, nullptr), -1, nullptr);
  const HFD_node* root =
      node(node(nullptr, 256, nullptr), -1, node(node(nullptr, 255, nullptr), -1, inner));
  // 0 0 10 110 then 111 (missing): pixels 9, 9, 9, 10, 9 and no more.
  std::vector<std::uint8_t> line = {9, 0x2D, 0xFF, 0x00};
  std::vector<std::uint8_t> want(8, kUntouched);
  for (std::size_t i = 0; i < 5; ++i) want[i] = std::vector<std::uint8_t>{9, 9, 9, 10, 9}[i];
  EXPECT_EQ(decode(line, 8, root), want);
  EXPECT_EQ(reference_decode(line, 8, root), want);
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(1 + random() % 40));
    // Mostly zero bits, so the missing branch comes after a good many codes.
    for (auto& byte : src) byte = static_cast<std::uint8_t>(random() & random() & random());
    const auto capacity = static_cast<std::int32_t>(1 + random() % 300);
    ASSERT_EQ(decode(src, capacity, root), reference_decode(src, capacity, root))
        << "round " << round;
  }
}

TEST(HfdLookupCodes, OnlyTheTreeMadeLastUsesTheLookup) {
  std::mt19937 random(21);
  const auto narrow = walk_lines(random, 2, 6, 400);
  const auto wide = walk_lines(random, 40, 6, 400);
  const HfdCounts narrow_counts = vornex::test::hfd_histogram(narrow);
  const HfdCounts wide_counts = vornex::test::hfd_histogram(wide);
  const TreeOwner first(tree_of(narrow_counts));
  {
    const TreeOwner second(tree_of(wide_counts));
    const auto narrow_codes = vornex::test::hfd_codes(narrow_counts);
    const auto wide_codes = vornex::test::hfd_codes(wide_counts);
    for (std::size_t y = 0; y < narrow.size(); ++y) {
      const auto size = static_cast<std::int32_t>(narrow[y].size());
      EXPECT_EQ(decode(vornex::test::hfd_encode_line(narrow[y], narrow_codes), size, first.root),
                narrow[y]);
      EXPECT_EQ(decode(vornex::test::hfd_encode_line(wide[y], wide_codes),
                       static_cast<std::int32_t>(wide[y].size()), second.root),
                wide[y]);
    }
  }
  // With the second tree released, the first still decodes (bit by bit).
  const auto narrow_codes = vornex::test::hfd_codes(narrow_counts);
  EXPECT_EQ(decode(vornex::test::hfd_encode_line(narrow[0], narrow_codes),
                   static_cast<std::int32_t>(narrow[0].size()), first.root),
            narrow[0]);
}

}  // namespace
