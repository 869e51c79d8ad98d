// The built-in code tables: complete prefix codes with the camera's fixed codes, and the
// decoding trees made from them.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "camera/detail/predictive.h"
#include "camera/zan.h"
#include "camera_fixture.h"
#include "support/camera_encoder.h"

// The camera decompressor's own names.
using namespace vornex::camera;

namespace {

// A code in reading order, first bit first.
std::string reading_order(vornex::CameraCode c) {
  std::string bits;
  // Bit 0 of the code is read first, so the number looks reversed beside the string: code 0b1101
  // with length 4 gives "1011".
  for (int i = 0; i < c.length; ++i) bits.push_back(((c.code >> i) & 1u) != 0 ? '1' : '0');
  return bits;
}

// Empty when `codes` is a complete prefix code (every bit sequence decodes to exactly one
// code); otherwise what is wrong.
std::string check_complete_prefix_code(std::vector<std::string> codes, int max_length) {
  // Sorting is what lets the loop compare neighbours only. Two equal codes also end up side by
  // side and are reported as a prefix of each other.
  std::sort(codes.begin(), codes.end());
  std::uint64_t kraft = 0;  // in units of 2^-max_length
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto len = static_cast<int>(codes[i].size());
    // This check must come before the shift below, where a length over max_length would give a
    // negative shift count.
    if (len < 1 || len > max_length) return "length out of range: " + codes[i];
    // A code of len bits takes 2^-len of all bit sequences. With max_length 15, a 2-bit code adds
    // 2^13 = 8192 of the 32768 units.
    kraft += std::uint64_t{1} << (max_length - len);
    // In sorted order a code that is a prefix of another comes right before one of them.
    if (i + 1 < codes.size() && codes[i + 1].compare(0, codes[i].size(), codes[i]) == 0) {
      return codes[i] + " is a prefix of " + codes[i + 1];
    }
  }
  // Codes free of prefixes leave no gap exactly when their shares add up to the whole. The coarse
  // table's lengths 4, 2, 3, 5, 5, 2, 2 give 2048 + 8192 + 4096 + 1024 + 1024 + 8192 + 8192 =
  // 32768. An empty list fails here with a sum of 0.
  if (kraft != (std::uint64_t{1} << max_length)) return "Kraft sum is not 1";
  return "";
}

// One expected code: `bits` is in reading order, as reading_order gives it. In tables 1 to 6 the
// index is a difference modulo 256, so 255 stands for -1 and 254 for -2.
struct FixedCase {
  int table;
  int index;
  const char* bits;
};
constexpr FixedCase kPredictiveFixed[] = {
    {1, 0, "0"},
    {1, 1, "100"},
    {1, 2, "1011"},
    {1, 254, "10100"},
    {1, 255, "11"},
    {2, 0, "01"},
    {2, 1, "000"},
    {2, 2, "101"},
    {2, 254, "0010"},
    {2, 255, "11"},
    {3, 0, "001"},
    {3, 1, "011"},
    {3, 2, "111"},
    {3, 254, "0000"},
    {3, 255, "010"},
    {4, 0, "101"},
    {4, 1, "111"},
    {4, 2, "0010"},
    {4, 254, "0011"},
    {4, 255, "110"},
    {5, 0, "0001"},
    {5, 1, "0011"},
    {5, 2, "0110"},
    {5, 254, "0111"},
    {5, 255, "0010"},
    {6, 0, "0101"},
    {6, 1, "0111"},
    {6, 2, "1010"},
    {6, 254, "1011"},
    {6, 255, "0110"},
    // the coarse table's seven codes, at an index of each symbol
    {7, 0, "1010"},
    {7, 3, "00"},
    {7, 30, "100"},
    {7, 100, "10111"},
    {7, 150, "10110"},
    {7, 220, "11"},
    {7, 253, "01"},
};

class PredictiveFixedCode : public testing::TestWithParam<FixedCase> {};
TEST_P(PredictiveFixedCode, IsExact) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(reading_order(vornex::predictive_code(c.table, c.index)), c.bits)
      << "table " << c.table << " index " << c.index;
}
INSTANTIATE_TEST_SUITE_P(Tables, PredictiveFixedCode, testing::ValuesIn(kPredictiveFixed));

class PredictiveTable : public testing::TestWithParam<int> {};
TEST_P(PredictiveTable, IsACompletePrefixCodeOfItsSymbols) {
  const int table = GetParam();
  std::vector<std::string> codes;
  std::map<int, std::string> code_of_symbol;
  // Starts above the 15-bit limit checked below, so the first code replaces it.
  int shortest = 99;
  for (int i = 0; i < 256; ++i) {
    const int symbol = vornex::predictive_symbol(table, i);
    const std::string code = reading_order(vornex::predictive_code(table, i));
    shortest = std::min(shortest, static_cast<int>(code.size()));
    // emplace keeps the first code seen for a symbol. Each symbol's code is collected once,
    // because the repeated codes of table 7 would otherwise fail the prefix check.
    const auto [it, added] = code_of_symbol.emplace(symbol, code);
    if (added) {
      codes.push_back(code);
    } else {
      EXPECT_EQ(code, it->second) << "indices of one symbol have one code: " << i;
    }
  }
  EXPECT_EQ(check_complete_prefix_code(codes, 15), "");
  EXPECT_EQ(codes.size(), table == 7 ? 7u : 256u);
  // Indexed by table number. For table 0 a shortest length of 8 means that all 256 codes have
  // exactly 8 bits: a longer one would leave the Kraft sum below 1.
  constexpr int kShortest[] = {8, 1, 2, 3, 3, 4, 4, 2};
  EXPECT_EQ(shortest, kShortest[table]);
}
INSTANTIATE_TEST_SUITE_P(All, PredictiveTable, testing::Range(0, 8));

class VariablePredictiveTable : public testing::TestWithParam<int> {};
TEST_P(VariablePredictiveTable, SmallDifferencesGetTheShortCodes) {
  const int table = GetParam();
  // Lengths never shrink going out from zero in either direction (past the fixed codes).
  for (int d = 3; d < 127; ++d) {
    EXPECT_LE(vornex::predictive_code(table, d).length,
              vornex::predictive_code(table, d + 1).length)
        << d;
    EXPECT_LE(vornex::predictive_code(table, 256 - d).length,
              vornex::predictive_code(table, 255 - d).length)
        << d;
  }
}
// The end of testing::Range is exclusive, so this runs tables 1 to 6.
INSTANTIATE_TEST_SUITE_P(OneToSix, VariablePredictiveTable, testing::Range(1, 7));

TEST(CoarseTable, MapsIndicesToSevenSymbols) {
  struct Range {
    int first, last, symbol;
  };
  // Both ends are inclusive, and the ranges cover 0 to 255 without gap or overlap. Taken modulo
  // 256, the symbols 156, 246 and 255 act as -100, -10 and -1, mirroring 100, 10 and 1.
  constexpr Range kRanges[] = {{0, 0, 0},       {1, 5, 1},       {6, 55, 10},    {56, 127, 100},
                               {128, 200, 156}, {201, 250, 246}, {251, 255, 255}};
  for (const Range& r : kRanges) {
    for (int i = r.first; i <= r.last; ++i)
      EXPECT_EQ(vornex::predictive_symbol(7, i), r.symbol) << i;
  }
}

class CoefTable : public testing::TestWithParam<int> {};
TEST_P(CoefTable, IsACompletePrefixCode) {
  const int table = GetParam();
  constexpr int kEntries[] = {25, 47, 69, 109, 169, 247, 395, 609};
  // A fatal check, since the loop below asks for entries up to this expected count.
  ASSERT_EQ(vornex::coef_table_entries(table), kEntries[table]);
  std::vector<std::string> codes;
  for (int e = 0; e < kEntries[table]; ++e)
    codes.push_back(reading_order(vornex::coef_code(table, e)));
  EXPECT_EQ(check_complete_prefix_code(codes, 24), "");
}
INSTANTIATE_TEST_SUITE_P(All, CoefTable, testing::Range(0, 8));

TEST(CoefTable, TableZeroIsTheUnaryCode) {
  // value by code length 1..23; each code is (length - 1) ones closed by a zero
  constexpr int kByLength[] = {0,  1,  -1, 2,  -2, -3, 3,  -4,  4,  -5, 5,  6,
                               -6, -7, 7,  -8, 8,  9,  -9, -10, 10, 11, -11};
  // Entry 12 is value 0. At i = 2 the value is -1, so entry 11 must be "110". The list holds each
  // value from -11 to 11 once, leaving entries 0 and 24 for the escapes.
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(reading_order(vornex::coef_code(0, kByLength[i] + 12)),
              std::string(static_cast<std::size_t>(i), '1') + "0");
  }
  EXPECT_EQ(reading_order(vornex::coef_code(0, 24)),
            std::string(23, '1') + "0");                                    // positive escape
  EXPECT_EQ(reading_order(vornex::coef_code(0, 0)), std::string(24, '1'));  // negative escape
}

TEST(CoefTable, TableOneKeepsTheCameraCodes) {
  // entries 23 + value
  EXPECT_EQ(reading_order(vornex::coef_code(1, 23)), "10");
  // The five codes checked here take 3/4 + 2/16 = 7/8 of the code space, so in a complete prefix
  // code the other 42 entries all begin with 111.
  EXPECT_EQ(reading_order(vornex::coef_code(1, 24)), "00");
  EXPECT_EQ(reading_order(vornex::coef_code(1, 22)), "01");
  EXPECT_EQ(reading_order(vornex::coef_code(1, 25)), "1100");
  EXPECT_EQ(reading_order(vornex::coef_code(1, 21)), "1101");
}

using DecodeTable = CameraTest;

// Decodes symbols from `bits` (reading order) with the tree of `table`.
std::vector<int> decode_symbols(const std::string& bits, int count) {
  vornex::test::LsbBitWriter w;
  for (char b : bits) w.put(b == '1' ? 1 : 0, 1);
  vornex::camera::PredictiveStream stream(w.bytes().data(),
                                          static_cast<std::int64_t>(w.bytes().size()));
  std::vector<int> out;
  for (int i = 0; i < count; ++i) {
    std::uint8_t s = 0;
    // The tree is the one the last decodeTable call left in the shared camera state, so callers
    // must make it first. A failed read ends the list early, and the shorter result then fails the
    // caller's comparison.
    if (!stream.symbol(vornex::camera::camera_state().tree, s)) break;
    out.push_back(s);
  }
  return out;
}

TEST_F(DecodeTable, CoarseTreeDecodesItsCodes) {
  ASSERT_EQ(decodeTable(7), 0);
  EXPECT_EQ(decode_symbols("10111", 1), std::vector<int>{100});
  EXPECT_EQ(decode_symbols("01", 1), std::vector<int>{255});
  // The codes are joined without separators, so each symbol is right only if the one before it
  // used exactly its own bits.
  EXPECT_EQ(decode_symbols("1010"
                           "00"
                           "100"
                           "10110"
                           "11",
                           5),
            (std::vector<int>{0, 1, 10, 156, 246}));
}

TEST_F(DecodeTable, EveryTreeDecodesEveryIndexOfItsTable) {
  for (int table = 0; table < 8; ++table) {
    ASSERT_EQ(decodeTable(table), 0);
    std::string bits;
    std::vector<int> expected;
    // All 256 codes go into one stream, so a wrong length anywhere shifts whatever follows. For
    // table 7 the expected list repeats symbols, as many indices share one.
    for (int i = 0; i < 256; ++i) {
      bits += reading_order(vornex::predictive_code(table, i));
      expected.push_back(vornex::predictive_symbol(table, i));
    }
    EXPECT_EQ(decode_symbols(bits, 256), expected) << "table " << table;
  }
}

TEST_F(DecodeTable, DataEndingInsideACodeGivesNoSymbol) {
  ASSERT_EQ(decodeTable(7), 0);
  // "101" is the start of 1010, 10110 and 10111: the stream ends inside the code.
  vornex::test::LsbBitWriter w;
  w.put(0b101, 3);  // reading order 1 0 1
  vornex::camera::PredictiveStream stream(w.bytes().data(), 0);
  std::uint8_t s = 0;
  EXPECT_FALSE(stream.symbol(vornex::camera::camera_state().tree, s));
}

TEST_F(DecodeTable, RefusesATableNumberOutOfRange) {
  // Tables run from 0 to 7, so 8 is the first number refused. The return value is the same error
  // number that the message carries.
  EXPECT_EQ(decodeTable(8), 1010);
  EXPECT_EQ(messages(), "read_zan decodeTable: no predictive code table 8, error 1010");
}

}  // namespace
