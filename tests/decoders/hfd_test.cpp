// Tests of the HFD decoder: the decoding tree, line decoding, the refusals, finding the
// encoding histogram and reading it through a conversion plan.
#include "decoders/hfd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "access/ry.h"
#include "support/harness.h"
#include "support/hfd_encoder.h"
#include "support/message_capture.h"

namespace {

using vornex::test::HfdCounts;
using vornex::test::MessageCapture;

// Checks the HFD functions on the way from a histogram to finished pixels, largely against trees,
// pixels and messages written out by hand. tree_of turns counts into bytes and builds a tree that
// a TreeOwner frees, and decompress runs a line through that tree into a buffer filled with a
// marker byte. The round trips take their codes from the same counts as their tree, so encoder and
// decoder must agree on how equal counts are merged. The histogram search and reading tests work
// on a label tree built by Label. Where messages are compared, a MessageCapture must exist before
// the call that reports.
struct TreeOwner {
  HFD_node* root;
  explicit TreeOwner(HFD_node* r) : root(r) {}
  ~TreeOwner() { RylFreeHFDTree(root); }
  // A copy would free the same tree a second time in its destructor.
  TreeOwner(const TreeOwner&) = delete;
  TreeOwner& operator=(const TreeOwner&) = delete;
};

// The caller owns the tree. The byte block is gone once this returns, so the tests that decode
// afterwards rely on the tree alone.
HFD_node* tree_of(const HfdCounts& counts) {
  const std::vector<std::uint8_t> bytes = vornex::test::hfd_count_bytes(counts);
  return RylCreateHFDTree(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The tree as nested text: a leaf is its value, an inner node (left right).
std::string shape(const HFD_node* n) {
  // A value of -1 marks an inner node. Both its children are followed without a null check, so
  // this suits complete trees and not ones with a branch missing.
  if (n->value != -1) return std::to_string(n->value);
  std::string text = "(";
  text += shape(n->left);
  text += ' ';
  text += shape(n->right);
  text += ')';
  return text;
}

// Entry i counts value i + 1, so the numbers in the expected text are one above the entries
// listed. Entries left out stay zero and get no leaf.
struct ShapeCase {
  const char* name;
  std::vector<std::pair<int, std::int32_t>> counts;  // histogram entry, count
  const char* shape;
};

// In JoinedAfterSmaller values 1 and 2 join with weight 2. Value 3, with count 1, is now the
// smallest and goes left of that pair, giving weight 3. That ties with value 4, and the joined
// pair goes first.
const ShapeCase kShapes[] = {
    // Entries 254, 255, 256 count values 255, 256, 257; the two smallest join first.
    {"ThreeLeaves", {{254, 5}, {255, 10}, {256, 3}}, "((257 255) 256)"},
    // Equal counts keep value order, and a joined pair goes before an equal count.
    {"EqualCounts", {{0, 1}, {1, 1}, {2, 2}}, "((1 2) 3)"},
    {"JoinedAfterSmaller", {{0, 1}, {1, 1}, {2, 1}, {3, 3}}, "((3 (1 2)) 4)"},
    {"TwoLeaves", {{510, 7}, {100, 7}}, "(101 511)"},
};

class HfdTreeShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(HfdTreeShape, FollowsTheMergingRule) {
  HfdCounts counts{};
  for (const auto& [entry, count] : GetParam().counts)
    counts[static_cast<std::size_t>(entry)] = count;
  const TreeOwner tree(tree_of(counts));
  // Stops the test here on a null tree, because shape reads its argument at once.
  ASSERT_NE(tree.root, nullptr);
  EXPECT_EQ(shape(tree.root), GetParam().shape);
}

// The case name becomes part of the test name, so it must be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Histograms, HfdTreeShape, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<ShapeCase>& i) {
                           return std::string(i.param.name);
                         });

// The byte length is a field of its own so that a case can claim a block shorter than its counts.
struct RefusalCase {
  const char* name;
  std::vector<std::pair<int, std::int32_t>> counts;
  std::int32_t bytes;  // bytes of the block given
  const char* message;
};

// A full block is 511 * 4 = 2044 bytes. ShortBlock has two non-zero counts, enough for a code, so
// its length of 2043 is what gets it refused.
const RefusalCase kRefusals[] = {
    {"AllZero",
     {},
     2044,
     "RylCreateHFDTree: the histogram has fewer than two non-zero counts; no code can be "
     "built.\n"},
    {"OneValue",
     {{255, 1000}},
     2044,
     "RylCreateHFDTree: the histogram has fewer than two non-zero counts; no code can be "
     "built.\n"},
    {"ShortBlock",
     {{1, 1}, {2, 2}},
     2043,
     "RylCreateHFDTree: the histogram holds 2043 bytes, fewer than 511 4-byte counts.\n"},
};

class HfdTreeRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(HfdTreeRefusal, ReportsAndGivesNoTree) {
  HfdCounts counts{};
  for (const auto& [entry, count] : GetParam().counts)
    counts[static_cast<std::size_t>(entry)] = count;
  const std::vector<std::uint8_t> bytes = vornex::test::hfd_count_bytes(counts);
  MessageCapture capture;
  // The length passed is the one from the case, not bytes.size().
  EXPECT_EQ(RylCreateHFDTree(bytes.data(), GetParam().bytes), nullptr);
  EXPECT_EQ(capture.text(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Histograms, HfdTreeRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& i) {
                           return std::string(i.param.name);
                         });

// Codes of the three-leaf tree: 257 "00", 255 "01", 256 "1".
HfdCounts three_leaves() {
  HfdCounts counts{};
  // Value 255 raises the pixel by one, 256 keeps it and 257 lowers it by one. The two rarer values
  // weigh 5 + 3 = 8, less than 10, so they join first and 256 keeps the one-bit code.
  counts[254] = 5;
  counts[255] = 10;
  counts[256] = 3;
  return counts;
}

// The 0xEE filling shows which bytes the decoder left alone. Both lengths are passed by pointer,
// and the checks after the call hold that neither is changed, even when fewer pixels than the
// capacity were written.
std::vector<std::uint8_t> decompress(const std::vector<std::uint8_t>& src, std::int32_t capacity,
                                     const HFD_node* tree, int expected_result = 1) {
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(capacity), 0xEE);
  std::int32_t src_len = static_cast<std::int32_t>(src.size());
  std::int32_t dst_len = capacity;
  EXPECT_EQ(RylHFDDecompress(src.data(), dst.data(), &src_len, &dst_len, tree), expected_result);
  EXPECT_EQ(src_len, static_cast<std::int32_t>(src.size()));
  EXPECT_EQ(dst_len, capacity);
  return dst;
}

TEST(RylHFDDecompress, DecodesDifferencesFromTheFirstPixel) {
  const TreeOwner tree(tree_of(three_leaves()));
  // 100, then 1 (same), 01 (one more), 00 (one less), and padding 000 = one more "00".
  const std::vector<std::uint8_t> line = {100, 0xA0};
  // The first pixel and three codes fill the four places, so the complete code in the padding
  // writes nothing.
  EXPECT_EQ(decompress(line, 4, tree.root), (std::vector<std::uint8_t>{100, 100, 101, 100}));
  // With room to spare the padding's complete code is decoded and the rest stays as it was.
  EXPECT_EQ(decompress(line, 7, tree.root),
            (std::vector<std::uint8_t>{100, 100, 101, 100, 99, 0xEE, 0xEE}));
}

TEST(RylHFDDecompress, OneByteLineIsItsFirstPixel) {
  const TreeOwner tree(tree_of(three_leaves()));
  // There are no code bits after the first byte, so the two places left keep their marker.
  EXPECT_EQ(decompress({42}, 3, tree.root), (std::vector<std::uint8_t>{42, 0xEE, 0xEE}));
}

// 0x48 reads as 01, 00, 1 and three bits of padding. The padding holds another complete 00, which
// a capacity of 4 keeps out of the result.
TEST(RylHFDDecompress, DifferencesWrapAroundModulo256) {
  const TreeOwner tree(tree_of(three_leaves()));
  // 255 then one more ("01") wraps to 0, then one less ("00") back to 255; "1" keeps it.
  EXPECT_EQ(decompress({255, 0x48}, 4, tree.root), (std::vector<std::uint8_t>{255, 0, 255, 255}));
}

TEST(RylHFDDecompress, RefusesSizesThatAreNotPositive) {
  const TreeOwner tree(tree_of(three_leaves()));
  MessageCapture capture;
  std::uint8_t src[2] = {1, 2};
  std::uint8_t dst[2] = {};
  std::int32_t zero = 0;
  std::int32_t two = 2;
  EXPECT_EQ(RylHFDDecompress(src, dst, &zero, &two, tree.root), 0);
  EXPECT_EQ(RylHFDDecompress(src, dst, &two, &zero, tree.root), 0);
  // Both sizes are good here, so the null tree alone causes the third refusal.
  EXPECT_EQ(RylHFDDecompress(src, dst, &two, &two, nullptr), 0);
  EXPECT_EQ(capture.text(),
            "RylHFDDecompress: invalid inputs!\nRylHFDDecompress: invalid inputs!\n"
            "RylHFDDecompress: invalid inputs!\n");
}

// The histogram is taken from the very lines that are coded, so each difference that occurs has a
// count above zero and therefore a code.
TEST(RylHFDDecompress, RoundTripsLinesThroughTheirOwnHistogram) {
  std::mt19937 rng(3);
  std::vector<std::vector<std::uint8_t>> lines(60, std::vector<std::uint8_t>(250));
  for (auto& line : lines) {
    int p = static_cast<int>(rng() % 256);
    for (auto& px : line) {
      // Mostly small steps, now and then any value.
      p = rng() % 10 == 0 ? static_cast<int>(rng() % 256)
                          : (p + static_cast<int>(rng() % 7) - 3) & 0xFF;
      // The mask has already brought p into 0 to 255: a step from 1 down by 3 gives -2, which
      // becomes 254.
      px = static_cast<std::uint8_t>(p);
    }
  }
  const HfdCounts counts = vornex::test::hfd_histogram(lines);
  const std::vector<std::string> codes = vornex::test::hfd_codes(counts);
  const TreeOwner tree(tree_of(counts));
  for (const auto& line : lines) {
    // Padding of either kind may complete a further code. The capacity equals the line length, so
    // such a code must not add a pixel.
    for (int pad : {0, 1}) {
      EXPECT_EQ(decompress(vornex::test::hfd_encode_line(line, codes, pad), 250, tree.root), line);
    }
  }
}

// Each joined pair is lighter than the second smallest count left, so it joins again at once and
// the tree becomes a chain. With 40 leaves the longest possible code has 39 bits. The counts add
// up to 267914295, which still fits 32 bits.
TEST(RylHFDDecompress, DeepCodesFromSkewedCounts) {
  // Counts growing like the Fibonacci numbers give a code of one more bit per value.
  HfdCounts counts{};
  std::int32_t a = 1;
  std::int32_t b = 1;
  for (int i = 0; i < 40; ++i) {
    counts[static_cast<std::size_t>(200 + i)] = a;
    const std::int32_t next = a + b;
    a = b;
    b = next;
  }
  const std::vector<std::string> codes = vornex::test::hfd_codes(counts);
  // The codes are indexed by value, not by histogram entry: entry 200 holds the smallest count,
  // and its code is codes[201].
  EXPECT_GE(codes[201].size(), 39u);
  const TreeOwner tree(tree_of(counts));
  // Each value v below 256 raises the pixel by 256 - v; 201 has the longest code.
  std::vector<std::uint8_t> line = {0};
  // The steps are 55, 36, 16, 26, 54 and 55, so the pixels run 0, 55, 91, 107, 133, 187, 242
  // without wrapping. Long codes stand at both ends with shorter ones between them.
  for (int v : {201, 220, 240, 230, 202, 201}) {
    line.push_back(static_cast<std::uint8_t>(line.back() + 256 - v));
  }
  EXPECT_EQ(decompress(vornex::test::hfd_encode_line(line, codes), 7, tree.root), line);
}

// Random bytes are still expected to return 1, which decompress checks along with the unchanged
// lengths.
TEST(RylHFDDecompress, CorruptLinesStayInsideTheBuffer) {
  std::mt19937 rng(8);
  HfdCounts counts{};
  for (auto& c : counts) c = static_cast<std::int32_t>(rng() % 100);
  const TreeOwner tree(tree_of(counts));
  for (int trial = 0; trial < 200; ++trial) {
    // Adding 1 here and to the capacity keeps both sizes positive, as zero would be refused. The
    // ranges let either the bytes or the buffer run out first.
    std::vector<std::uint8_t> src(1 + rng() % 400);
    for (auto& b : src) b = static_cast<std::uint8_t>(rng());
    const std::int32_t capacity = 1 + static_cast<std::int32_t>(rng() % 300);
    EXPECT_EQ(decompress(src, capacity, tree.root).size(), static_cast<std::size_t>(capacity));
  }
}

// A label tree made in memory: ROOT with an IMAGE and histograms beside it.
struct Label {
  TEVTREE* root;
  Label() : root(TevNewObject("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0)) {}
  // Nodes pasted by add are left to this call. A node kept outside the tree, like the orphan
  // below, needs a TevFreeTree of its own.
  ~Label() { TevFreeTree(root); }
  Label(const Label&) = delete;
  Label& operator=(const Label&) = delete;
  // Builds the node with its keywords first and then hangs it under root. The order of the calls
  // matters, since the histogram search takes the first sibling that qualifies. The pointer
  // returned is what the tests compare with.
  TEVTREE* add(const char* object_class,
               const std::vector<std::pair<const char*, const char*>>& keywords) {
    TEVTREE* node = TevNewObject(object_class, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    for (const auto& [name, value] : keywords) {
      TevPasteKeyword(TevNewKeyword(name, value, nullptr, nullptr, nullptr, 0), node);
    }
    return TevPasteObject(node, root);
  }
};

TEST(RyFindEncodingHistogram, TakesTheFirstQualifyingSibling) {
  Label label;
  TEVTREE* image = label.add("IMAGE", {{"LINES", "2"}});
  label.add("HISTOGRAM", {{"ITEMS", "256"}, {"NAME", "ENCODING"}});         // too few items
  label.add("HISTOGRAM", {{"ITEMS", "511"}, {"NAME", "IMAGE_HISTOGRAM"}});  // not named so
  // This one has no NAME, so its class alone must qualify it. The histogram added after it shows
  // that the search stops at the first match.
  TEVTREE* by_class = label.add("ENCODING_HISTOGRAM", {{"ITEMS", "511"}});
  label.add("HISTOGRAM", {{"ITEMS", "511"}, {"NAME", "\"ENCODING\""}});
  MessageCapture capture;
  EXPECT_EQ(RyFindEncodingHistogram(image), by_class);
  EXPECT_EQ(capture.text(), "");
}

TEST(RyFindEncodingHistogram, FindsByNameAndReportsMisuse) {
  Label label;
  TEVTREE* image = label.add("IMAGE", {});
  label.add("HISTOGRAM", {{"ITEMS", "256"}, {"NAME", "ENCODING_HISTOGRAM"}});
  MessageCapture capture;
  EXPECT_EQ(RyFindEncodingHistogram(image), nullptr);  // ITEMS 256: none, no message
  EXPECT_EQ(capture.text(), "");
  // 512 items are accepted as well as 511, so the search does not ask for an exact number.
  TEVTREE* named = label.add("HISTOGRAM", {{"ITEMS", "512"}, {"NAME", "HFD_ENCODING_TABLE"}});
  EXPECT_EQ(RyFindEncodingHistogram(image), named);
  // With no parent there are no siblings to search. That is reported, unlike a search among
  // siblings that finds nothing suitable.
  TEVTREE* orphan = TevNewObject("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(RyFindEncodingHistogram(orphan), nullptr);
  EXPECT_EQ(RyFindEncodingHistogram(named), nullptr);
  TevFreeTree(orphan);
  EXPECT_EQ(capture.text(),
            "RyFindEncodingHistogram: couldn't find HFD decoding HISTOGRAM.\n"
            "RyFindEncodingHistogram: input node must be an IMAGE.\n");
}

struct HistogramFormCase {
  const char* name;
  const char* item_type;
  bool big_endian;
};

// The LSB and VAX forms expect the same byte order, as 32-bit VAX integers are stored low byte
// first.
const HistogramFormCase kForms[] = {
    {"Lsb", "LSB_INTEGER", false},
    {"Vax", "VAX_INTEGER", false},
    {"Msb", "MSB_INTEGER", true},
};

class RyReadHistogramForms : public testing::TestWithParam<HistogramFormCase> {};

// Writes the counts to a file in the byte order of the case, describes that file in a label and
// expects the same numbers back in host order.
TEST_P(RyReadHistogramForms, GivesHostCounts) {
  const HistogramFormCase& c = GetParam();
  HfdCounts counts{};
  for (std::size_t i = 0; i < counts.size(); ++i)
    counts[i] = static_cast<std::int32_t>(i * 1000 + 7);
  std::string bytes = "skip";  // the histogram starts at byte 5
  for (std::int32_t v : counts) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) {
      // For 1007, which is 0x3EF, big-endian order writes 00 00 03 EF and the other order EF 03 00
      // 00.
      const int shift = c.big_endian ? 24 - 8 * k : 8 * k;
      bytes += static_cast<char>((u >> shift) & 0xFF);
    }
  }
  vornex::test::ScratchDir dir;
  dir.write("hist.dat", bytes);
  const std::string data = dir.file("hist.dat");
  // Byte positions in a label pointer count from 1, so the four bytes of "skip" are 1 to 4.
  const std::string pointer = "(\"" + data + "\",5<BYTES>)";
  Label label;
  // The extra byte is for the closing zero, which the memcpy below copies along with the path.
  label.root->source_file =
      static_cast<char*>(RyMalloc(static_cast<std::int64_t>(data.size()) + 1));
  std::memcpy(label.root->source_file, data.c_str(), data.size() + 1);
  TevPasteKeyword(TevNewKeyword("KAL_VERSION_ID", "KAL3", nullptr, nullptr, nullptr, 0),
                  label.root);
  TevPasteKeyword(TevNewKeyword("RECORD_TYPE", "UNDEFINED", nullptr, nullptr, nullptr, 0),
                  label.root);
  // The caret keyword carries the class name of the object it locates, so it must match the class
  // of the node added below.
  TevPasteKeyword(
      TevNewKeyword("^ENCODING_HISTOGRAM", pointer.c_str(), nullptr, nullptr, nullptr, 0),
      label.root);
  TEVTREE* node = label.add("ENCODING_HISTOGRAM",
                            {{"ITEMS", "511"}, {"ITEM_TYPE", c.item_type}, {"ITEM_BITS", "32"}});
  MessageCapture capture;
  RY_Object* object = RyReadHistogram(node);
  ASSERT_NE(object, nullptr) << capture.text();
  EXPECT_EQ(capture.text(), "");
  // Has to stop the test on a wrong size, because the memcpy below reads all 2044 bytes.
  ASSERT_EQ(object->size, 511 * 4);
  std::vector<std::int32_t> got(511);
  std::memcpy(got.data(), object->data_ptr, 511 * 4);
  EXPECT_EQ(got, std::vector<std::int32_t>(counts.begin(), counts.end()));
  EXPECT_EQ(object->is_in_memory, 1);
  EXPECT_NE(object->tevtree, nullptr);
  RyDeleteObject(object);
}

INSTANTIATE_TEST_SUITE_P(Forms, RyReadHistogramForms, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<HistogramFormCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(RyReadHistogram, RefusesOtherObjects) {
  Label label;
  TEVTREE* image = label.add("IMAGE", {});
  MessageCapture capture;
  EXPECT_EQ(RyReadHistogram(image), nullptr);
  // The IMAGE has no data location either, yet the message is about its class.
  EXPECT_EQ(capture.text(), "RyReadHistogram: input TEVTREE node is not a HISTOGRAM object.\n");
}

}  // namespace
