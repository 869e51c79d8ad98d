// The engine's whole-run conversions against the bit-level engine, value for value: every
// 2-byte value, every special class of the 4- and 8-byte formats and millions of random
// values, with the statistics each raises; and the same through plans fed in pieces.
#include "convert/detail/fast_paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "convert/detail/kernels.h"
#include "convert_test_util.h"
#include "support/simd_cap.h"

namespace {

using convert_test::Bytes;
using vornex::ConversionStatistics;
using vornex::FastKind;

// Random values per format pair; fewer under the sanitizers, whose checks make the
// reference engine many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kRandomValues = 400000;
#else
// The random test works in whole batches, so the number is rounded up: 10000000 values take 153
// batches of 65536, or 10027008 values.
constexpr std::size_t kRandomValues = 10000000;
#endif
constexpr std::size_t kBatch = 1 << 16;

// The counters only ever grow during a test run, so a caller takes a snapshot before and subtracts
// it after. The braces fill the result by position, so the order here must stay that of the
// struct's members.
ConversionStatistics minus(const ConversionStatistics& a, const ConversionStatistics& b) {
  return {a.int_truncations - b.int_truncations,
          a.neg_to_unsigned_int_conversions - b.neg_to_unsigned_int_conversions,
          a.exponent_underflows - b.exponent_underflows,
          a.exponent_overflows - b.exponent_overflows, a.precision_losses - b.precision_losses};
}

// The five counters in their order, for comparing and printing.
std::array<std::uint32_t, 5> counts(const ConversionStatistics& s) {
  return {s.int_truncations, s.neg_to_unsigned_int_conversions, s.exponent_underflows,
          s.exponent_overflows, s.precision_losses};
}

// Writes the bytes in memory order, so a little-endian 0x1234 shows as 3412. The four-byte piece
// holds two digits and the terminator.
std::string hex(const unsigned char* p, int n) {
  std::string out;
  char piece[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(piece, sizeof piece, "%02X", p[i]);
    out += piece;
  }
  return out;
}

// One source and destination format by q_code, with the fast conversion that must be picked for
// them. The flag changes only the number of random values and so has no effect on 2-byte sources,
// which skip that test.
struct PairCase {
  const char* src;
  const char* dst;
  FastKind kind;
  bool image_pair;  // a pair that images of this system convert: the full random count
};

// googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of PairCase.
std::ostream& operator<<(std::ostream& os, const PairCase& c) {
  return os << c.src << " -> " << c.dst;
}

// Runs one format pair through both engines. SetUp resolves the pair and picks the conversion
// once; compare then reuses that choice at every kernel level.
class FastPath : public testing::TestWithParam<PairCase> {
 protected:
  void SetUp() override {
    vornex::reset_conversion_state();
    src_ = RylFindBinrepDescrip(GetParam().src);
    dst_ = RylFindBinrepDescrip(GetParam().dst);
    ASSERT_NE(src_, nullptr);
    ASSERT_NE(dst_, nullptr);
    // The orders are parsed before the choice below, which is given both descriptions. A failed
    // assertion here in SetUp keeps the test body from running, so the bodies can use src_ and
    // dst_ without checking them.
    ASSERT_TRUE(vornex::parse_binrep_orders(src_));
    ASSERT_TRUE(vornex::parse_binrep_orders(dst_));
    how_ = vornex::choose_fast_conversion(src_, dst_);
  }

  // Converts `count` values with the bit-level engine and with the fast conversion, its
  // kernels capped at each level, and compares bytes and statistics. With `each`, the
  // statistics are compared value by value.
  void compare(const Bytes& values, bool each) {
    const int in = src_->bytes;
    const int out = dst_->bytes;
    const std::size_t count = values.size() / static_cast<std::size_t>(in);
    // All output buffers start with the same 0xAA fill. A destination byte that the fast
    // conversion leaves unwritten then differs from the reference, unless the right value happens
    // to be 0xAA.
    Bytes general(count * static_cast<std::size_t>(out), 0xAA);
    std::vector<std::array<std::uint32_t, 5>> counted_each;
    // The bit-level engine counts in the global statistics, hence the snapshots and differences.
    // The fast conversion adds to the structure passed to it, which can simply start at zero.
    const ConversionStatistics before = vornex::conversion_statistics();
    for (std::size_t i = 0; i < count; ++i) {
      const ConversionStatistics one = vornex::conversion_statistics();
      RylBinrepConvert(src_, dst_, values.data() + i * in, general.data() + i * out);
      if (each) counted_each.push_back(counts(minus(vornex::conversion_statistics(), one)));
    }
    const auto counted = counts(minus(vornex::conversion_statistics(), before));
    for (const std::string& level : vornex::test::supported_simd_levels()) {
      // Stays in scope to the end of this pass, so the first run and the shifted run below are
      // both made under the same cap.
      const vornex::test::SimdCap cap(level);
      Bytes fast(general.size(), 0xAA);
      ConversionStatistics fast_stats{};
      if (each) {
        for (std::size_t i = 0; i < count; ++i) {
          const ConversionStatistics one_fast = fast_stats;
          // A run length of one ties each counter change to a single value. In this mode the only
          // long run is the one in the shifted pass below.
          vornex::run_fast_conversion(how_, values.data() + i * in, fast.data() + i * out, 1,
                                      fast_stats);
          ASSERT_EQ(counts(minus(fast_stats, one_fast)), counted_each[i])
              << hex(values.data() + i * in, in) << ", kernels " << level;
        }
      } else {
        // One uninterrupted run over all values, so only the totals can be compared; expect_bytes
        // names the value if the bytes differ.
        vornex::run_fast_conversion(how_, values.data(), fast.data(), count, fast_stats);
        ASSERT_EQ(counts(fast_stats), counted) << "kernels " << level;
      }
      expect_bytes(values, fast, general, level);
      // A failed ASSERT inside expect_bytes returns only from that function, so the failure has to
      // be asked for here. The count guard also matters: with no values, count - 1 below would
      // wrap round to a huge run length.
      if (HasFatalFailure() || count < 2) continue;
      // A run after one value on its own: the vector steps start elsewhere.
      Bytes shifted(general.size(), 0xAA);
      ConversionStatistics run_stats{};
      // Both calls add to the same run_stats, so the sum must equal the reference total. For a
      // batch of 65536 the second call gets 65535 values, an odd length that leaves a remainder
      // for any even vector step.
      vornex::run_fast_conversion(how_, values.data(), shifted.data(), 1, run_stats);
      vornex::run_fast_conversion(how_, values.data() + in, shifted.data() + out, count - 1,
                                  run_stats);
      ASSERT_EQ(counts(run_stats), counted) << "kernels " << level;
      expect_bytes(values, shifted, general, level);
    }
  }

  // Compares the buffers whole first and formats nothing when they agree, which keeps millions of
  // values cheap. Only after a mismatch does it walk value by value, stopping at the first
  // difference and printing the source bytes that led to it.
  void expect_bytes(const Bytes& values, const Bytes& fast, const Bytes& general,
                    const std::string& level) {
    if (fast == general) return;
    const int in = src_->bytes;
    const int out = dst_->bytes;
    for (std::size_t i = 0; i < general.size() / static_cast<std::size_t>(out); ++i) {
      ASSERT_EQ(hex(fast.data() + i * out, out), hex(general.data() + i * out, out))
          << "value " << hex(values.data() + i * in, in) << ", kernels " << level;
    }
  }

  RY_BINREP_DESCRIP* src_ = nullptr;
  RY_BINREP_DESCRIP* dst_ = nullptr;
  // Chosen outside any cap, so it holds the kind of conversion for the pair; the caps take effect
  // later, around the calls that run it.
  vornex::FastConversion how_;
};

// ---- Values of every class ----

void put_be(Bytes& b, std::uint64_t v, int bytes) {
  // Appends the low bytes of v, highest first: 0x1234 in 2 bytes gives 12 34. Bits above the given
  // size are dropped.
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// The mirror image of put_be: 0x1234 in 2 bytes gives 34 12.
void put_le(Bytes& b, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// VAX reals keep the most significant word first but each word's low byte first. The first word
// 0x4080 of VAX F 1.0 is therefore stored as 80 40.
void put_vax_words(Bytes& b, const std::vector<std::uint16_t>& words) {
  for (std::uint16_t w : words) put_le(b, w, 2);
}

// A value of the format from its sign, exponent field and fraction field.
void put_real(Bytes& b, const std::string& q, unsigned sign, std::uint64_t exponent,
              std::uint64_t fraction) {
  if (q == "IEEE_REAL4" || q == "PC_REAL4") {
    // The fields are joined without masking, so exponent and fraction must fit the widths given by
    // shape_of. Sign 0, exponent 127 and fraction 0 give 0x3F800000, stored as 00 00 80 3F for
    // PC_REAL4.
    const std::uint64_t bits = std::uint64_t{sign} << 31 | exponent << 23 | fraction;
    q == "PC_REAL4" ? put_le(b, bits, 4) : put_be(b, bits, 4);
  } else if (q == "IEEE_REAL8" || q == "PC_REAL8") {
    const std::uint64_t bits = std::uint64_t{sign} << 63 | exponent << 52 | fraction;
    q == "PC_REAL8" ? put_le(b, bits, 8) : put_be(b, bits, 8);
  } else if (q == "VAXF_REAL4") {
    // The first word takes the sign, the 8 exponent bits and the top 7 of the 23 fraction bits;
    // the cast keeps the other 16 for the second word. Exponent 129 with no fraction gives 129 <<
    // 7, which is 0x4080.
    put_vax_words(b, {static_cast<std::uint16_t>(sign << 15 | exponent << 7 | fraction >> 16),
                      static_cast<std::uint16_t>(fraction)});
  } else if (q == "VAXD_REAL8" || q == "VAXG_REAL8") {
    // D and G differ only in where the exponent ends. D leaves 7 fraction bits in the first word
    // and G leaves 4, and with the 48 bits of the other three words that makes 55 and 52.
    const bool d = q == "VAXD_REAL8";
    put_vax_words(
        b, {static_cast<std::uint16_t>(sign << 15 | exponent << (d ? 7 : 4) | fraction >> 48),
            static_cast<std::uint16_t>(fraction >> 32), static_cast<std::uint16_t>(fraction >> 16),
            static_cast<std::uint16_t>(fraction)});
  } else {
    // Records the failure and goes on with nothing appended, so the buffer comes out shorter.
    ADD_FAILURE() << "no layout for " << q;
  }
}

// Field widths that together with the sign bit fill the format: 1 + 8 + 23 is 32, and 1 + 11 + 52
// or 1 + 8 + 55 is 64. They must agree with the shifts in put_real.
struct RealShape {
  int exponent_bits;
  int fraction_bits;
};
// A name that is not listed gets the VAX G widths. It is put_real, with its own list of names,
// that then reports the failure.
RealShape shape_of(const std::string& q) {
  if (q == "IEEE_REAL4" || q == "PC_REAL4") return {8, 23};
  if (q == "IEEE_REAL8" || q == "PC_REAL8") return {11, 52};
  if (q == "VAXF_REAL4") return {8, 23};
  if (q == "VAXD_REAL8") return {8, 55};
  return {11, 52};  // VAX G
}

// Zeros of both signs, denormals (and the VAX exponent-0 forms: reserved operands and
// dirty zeros), the exponents that underflow or overflow when re-biased, the smallest and
// largest normals, infinities and NaNs (all-ones exponents), each with the fractions that
// matter: none, the lowest bit, the lowest three bits (dropped by VAX D), the top bit, all.
Bytes special_reals(const std::string& q) {
  const RealShape s = shape_of(q);
  const std::uint64_t top_exponent = (std::uint64_t{1} << s.exponent_bits) - 1;
  const std::uint64_t all = (std::uint64_t{1} << s.fraction_bits) - 1;
  // The values around the dropped three bits come in pairs: 7 and all ones have bits to lose when
  // 55 fraction bits become 52, while 8 and all - 7 have those three bits clear and lose nothing.
  const std::uint64_t fractions[] = {0,   1,      7, 8, std::uint64_t{1} << (s.fraction_bits - 1),
                                     all, all - 7};
  // The low exponents surround the point where re-biasing runs out. 1.0 has exponent 129 in VAX F
  // and 127 in IEEE single, so going to IEEE subtracts 2: exponent 1 would become -1, 2 becomes 0
  // and 3 becomes 1. With two signs and seven fractions this makes 140 values.
  const std::uint64_t exponents[] = {0,
                                     1,
                                     2,
                                     3,
                                     top_exponent / 2,
                                     top_exponent / 2 + 1,
                                     top_exponent / 2 + 2,
                                     top_exponent - 2,
                                     top_exponent - 1,
                                     top_exponent};
  Bytes b;
  for (unsigned sign = 0; sign < 2; ++sign) {
    for (std::uint64_t e : exponents) {
      for (std::uint64_t f : fractions) put_real(b, q, sign, e, f);
    }
  }
  return b;
}

Bytes special_integers(int bytes) {
  Bytes b;
  // Shifting a 64-bit one by 64 places is undefined, so the 8-byte mask is written out. For 4
  // bytes this is 0xFFFFFFFF, and the top bit below is 0x80000000.
  const std::uint64_t all = bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
  const std::uint64_t top = std::uint64_t{1} << (8 * bytes - 1);
  for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, all, all - 1, top, top - 1, top + 1,
                          std::uint64_t{0x80}, std::uint64_t{0xFF}, std::uint64_t{0x7F}}) {
    // Each value goes in with both byte orders, so the source format need not be known here. Read
    // in the other order it is just one more test value: 1 in 4 bytes becomes 0x01000000.
    put_be(b, v, bytes);
    put_le(b, v, bytes);
  }
  return b;
}

// Pins the kind by itself, because the comparisons below look only at results and would not tell
// which fast conversion produced them.
TEST_P(FastPath, IsChosenForThePair) { EXPECT_EQ(how_.kind, GetParam().kind); }

TEST_P(FastPath, SpecialValuesMatchTheBitLevelEngine) {
  const int n = src_->bytes;
  if (n == 2) {
    // Every value.
    Bytes all;
    // Byte order does not matter here, since all 65536 bit patterns occur either way.
    for (std::uint32_t v = 0; v < 65536; ++v) put_be(all, v, 2);
    compare(all, true);
    return;
  }
  compare(src_->type == RY_BINREP_REAL ? special_reals(GetParam().src) : special_integers(n), true);
}

TEST_P(FastPath, RandomValuesMatchTheBitLevelEngine) {
  const int n = src_->bytes;
  if (n == 2) GTEST_SKIP() << "every 2-byte value is compared above";
  // Pairs without the flag get a tenth: 1000000 values, rounded up to 16 batches or 1048576.
  const std::size_t total = GetParam().image_pair ? kRandomValues : kRandomValues / 10;
  // The fixed seed makes a failure repeatable. It depends on the source size and the kind alone,
  // so VAXF_REAL4 to PC_REAL4 and to IEEE_REAL4 are tested on the same sequence.
  std::mt19937_64 random(std::uint64_t{1000003} * static_cast<std::uint64_t>(n) +
                         static_cast<std::uint64_t>(how_.kind));
  Bytes values(kBatch * static_cast<std::size_t>(n));
  for (std::size_t done = 0; done < total; done += kBatch) {
    for (std::size_t i = 0; i < values.size(); i += 8) {
      const std::uint64_t r = random();
      for (std::size_t k = 0; k < 8 && i + k < values.size(); ++k) {
        values[i + k] = static_cast<unsigned char>(r >> (8 * k));
      }
    }
    compare(values, false);
    // The assertions in compare end only compare itself; without this check the remaining batches
    // would still run and report again.
    if (HasFatalFailure()) return;
  }
}

constexpr PairCase kPairs[] = {
    // Integers: byte swaps and copies of every size, with the signed/unsigned mismatches
    // whose top bit raises a counter.
    {"MSB_INT2", "LSB_INT2", FastKind::kBytesReversed, true},
    {"MSB_UINT2", "LSB_UINT2", FastKind::kBytesReversed, true},
    {"LSB_INT2", "MSB_INT2", FastKind::kBytesReversed, false},
    {"MSB_UINT2", "LSB_INT2", FastKind::kBytesReversed, false},
    {"LSB_INT2", "LSB_UINT2", FastKind::kBytesSame, false},
    {"MSB_INT4", "LSB_INT4", FastKind::kBytesReversed, true},
    {"MSB_UINT4", "LSB_UINT4", FastKind::kBytesReversed, true},
    {"MSB_INT4", "LSB_UINT4", FastKind::kBytesReversed, false},
    {"LSB_UINT4", "LSB_INT4", FastKind::kBytesSame, false},
    {"MSB_INT8", "LSB_INT8", FastKind::kBytesReversed, true},
    {"MSB_UINT8", "LSB_INT8", FastKind::kBytesReversed, false},
    {"LSB_INT8", "MSB_UINT8", FastKind::kBytesReversed, false},
    // IEEE and little-endian IEEE.
    {"IEEE_REAL4", "PC_REAL4", FastKind::kBytesReversed, true},
    {"PC_REAL4", "IEEE_REAL4", FastKind::kBytesReversed, false},
    {"IEEE_REAL8", "PC_REAL8", FastKind::kBytesReversed, true},
    {"PC_REAL8", "IEEE_REAL8", FastKind::kBytesReversed, false},
    // VAX to IEEE of either order.
    {"VAXF_REAL4", "PC_REAL4", FastKind::kVaxF, true},
    {"VAXF_REAL4", "IEEE_REAL4", FastKind::kVaxF, false},
    {"VAXD_REAL8", "PC_REAL8", FastKind::kVaxD, true},
    {"VAXD_REAL8", "IEEE_REAL8", FastKind::kVaxD, false},
    {"VAXG_REAL8", "PC_REAL8", FastKind::kVaxG, true},
    {"VAXG_REAL8", "IEEE_REAL8", FastKind::kVaxG, false},
};

// The generator builds names such as MSB_INT2_to_LSB_INT2. googletest accepts only letters, digits
// and underscores and wants each name once, so a pair may be listed only one time.
INSTANTIATE_TEST_SUITE_P(Pairs, FastPath, testing::ValuesIn(kPairs),
                         [](const testing::TestParamInfo<PairCase>& info) {
                           return std::string(info.param.src) + "_to_" + info.param.dst;
                         });

// Pairs the bit-level engine keeps: sizes that change, 10- and 16-byte reals, reals to
// VAX, and 3-byte integers.
TEST(ChooseFastConversion, LeavesOtherPairsToTheBitLevelEngine) {
  vornex::reset_conversion_state();
  const char* pairs[][2] = {{"MSB_INT2", "LSB_INT4"},     {"PC_REAL4", "PC_REAL8"},
                            {"IEEE_REAL10", "PC_REAL10"}, {"VAXH_REAL16", "PC_REAL8"},
                            {"PC_REAL4", "VAXF_REAL4"},   {"PC_REAL8", "VAXD_REAL8"},
                            {"MSB_UINT3", "LSB_UINT3"},   {"PC_REAL4", "LSB_INT4"}};
  for (const auto& p : pairs) {
    RY_BINREP_DESCRIP* src = RylFindBinrepDescrip(p[0]);
    RY_BINREP_DESCRIP* dst = RylFindBinrepDescrip(p[1]);
    ASSERT_NE(src, nullptr) << p[0];
    ASSERT_NE(dst, nullptr) << p[1];
    // Parsing is asserted first, so a kNone below is the answer for descriptions whose orders were
    // read.
    ASSERT_TRUE(vornex::parse_binrep_orders(src));
    ASSERT_TRUE(vornex::parse_binrep_orders(dst));
    EXPECT_EQ(vornex::choose_fast_conversion(src, dst).kind, FastKind::kNone)
        << p[0] << " -> " << p[1];
    vornex::free_binrep(src);
    vornex::free_binrep(dst);
  }
}

// ---- Through plans ----

struct PlanCase {
  // The sample type and bits go into the image label, while src_q names the same stored format for
  // the reference. The two must agree, as MSB_INTEGER of 16 bits does with MSB_INT2, and bits must
  // be a multiple of 8.
  const char* sample_type;
  int bits;
  const char* src_q;  // the stored format, for the item-by-item reference
  const char* dst_q;
  const char* extra;  // further image keywords
};

class FastPathPlans : public testing::TestWithParam<PlanCase> {};

// Images fed in pieces that cut items apart, alone and next to prefix and suffix bytes:
// the destination and the statistics are those of converting every item on its own.
TEST_P(FastPathPlans, FeedingInPiecesMatchesItemByItem) {
  const PlanCase& c = GetParam();
  vornex::reset_conversion_state();
  constexpr int kLines = 7;
  constexpr int kSamples = 301;
  TEVTREE* image = convert_test::parse_object(
      convert_test::image_label(c.sample_type, c.bits, kLines, kSamples, c.extra), "IMAGE");
  ASSERT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image);
  // The widths are inferred from the keyword alone, so any case that sets a prefix must use 3
  // bytes and any that sets a suffix must use 5.
  const std::int32_t prefix = std::strstr(c.extra, "PREFIX") != nullptr ? 3 : 0;
  const std::int32_t suffix = std::strstr(c.extra, "SUFFIX") != nullptr ? 5 : 0;
  const int n = c.bits / 8;
  const std::size_t line_bytes = static_cast<std::size_t>(prefix + kSamples * n + suffix);

  std::mt19937 random(23);
  Bytes data(line_bytes * kLines);
  for (unsigned char& b : data) b = static_cast<unsigned char>(random());

  RY_BINREP_DESCRIP* src = RylFindBinrepDescrip(c.src_q);
  RY_BINREP_DESCRIP* dst = RylFindBinrepDescrip(c.dst_q);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  // Sized for the samples only: prefix and suffix bytes are random input that must not reach the
  // destination.
  Bytes expected(static_cast<std::size_t>(kLines) * kSamples * dst->bytes, 0);
  const ConversionStatistics before_reference = vornex::conversion_statistics();
  for (int y = 0; y < kLines; ++y) {
    for (int x = 0; x < kSamples; ++x) {
      RylBinrepConvert(src, dst, data.data() + y * line_bytes + prefix + x * n,
                       expected.data() + (static_cast<std::size_t>(y) * kSamples + x) * dst->bytes);
    }
  }
  const ConversionStatistics reference = minus(vornex::conversion_statistics(), before_reference);

  // With the kernels capped at each level.
  for (const std::string& level : vornex::test::supported_simd_levels()) {
    const vornex::test::SimdCap cap(level);
    // The lists give leading piece sizes and need not add up to the data. For 2-byte samples
    // without a prefix, 5, 3, 1000, 7 cuts at bytes 5, 8, 1008 and 1015, the first and last inside
    // an item; n * 100 + 1 leaves one byte of item 101 in the first piece.
    const std::vector<std::vector<std::size_t>> splits = {
        {}, {1}, {line_bytes}, {5, 3, 1000, 7}, {static_cast<std::size_t>(n) * 100 + 1}};
    for (const auto& pieces : splits) {
      const ConversionStatistics before = vornex::conversion_statistics();
      std::vector<int> results;
      const Bytes out = convert_test::run_plan(image, data, expected.size(), pieces, &results);
      EXPECT_EQ(out, expected) << "pieces " << pieces.size() << ", kernels " << level;
      EXPECT_EQ(results.back(), 1);
      EXPECT_EQ(counts(minus(vornex::conversion_statistics(), before)), counts(reference));
    }
    // Random pieces, down to single bytes.
    for (int round = 0; round < 10; ++round) {
      std::vector<std::size_t> pieces;
      std::size_t used = 0;
      while (used < data.size()) {
        // The first five rounds draw 0 to 8 bytes and the others 0 to 2999. Zero is a possible
        // size, so empty pieces are fed too.
        const std::size_t piece = random() % (round < 5 ? 9 : 3000);
        pieces.push_back(piece);
        used += piece;
      }
      // The loop stops once the sum reaches or passes the end, so the last piece may be too long.
      // Without it the listed pieces always end before the data does.
      pieces.pop_back();
      const ConversionStatistics before = vornex::conversion_statistics();
      EXPECT_EQ(convert_test::run_plan(image, data, expected.size(), pieces), expected)
          << "round " << round << ", kernels " << level;
      EXPECT_EQ(counts(minus(vornex::conversion_statistics(), before)), counts(reference))
          << "round " << round << ", kernels " << level;
    }
  }
  RylFreeSDT(image);
}

// Each source format appears once, because the test names below are built from src_q and whether
// extra is empty.
constexpr PlanCase kPlanCases[] = {
    {"MSB_INTEGER", 16, "MSB_INT2", "LSB_INT2", ""},
    {"MSB_UNSIGNED_INTEGER", 16, "MSB_UINT2", "LSB_UINT2",
     "  LINE_PREFIX_BYTES = 3\r\n  LINE_SUFFIX_BYTES = 5\r\n"},
    {"MSB_INTEGER", 32, "MSB_INT4", "LSB_INT4", "  LINE_SUFFIX_BYTES = 5\r\n"},
    {"IEEE_REAL", 32, "IEEE_REAL4", "PC_REAL4", ""},
    {"VAX_REAL", 32, "VAXF_REAL4", "PC_REAL4", "  LINE_PREFIX_BYTES = 3\r\n"},
    {"IEEE_REAL", 64, "IEEE_REAL8", "PC_REAL8", ""},
    {"VAX_REAL", 64, "VAXD_REAL8", "PC_REAL8", ""},
    {"VAXG_REAL", 64, "VAXG_REAL8", "PC_REAL8", "  LINE_SUFFIX_BYTES = 5\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Images, FastPathPlans, testing::ValuesIn(kPlanCases),
                         [](const testing::TestParamInfo<PlanCase>& info) {
                           return std::string(info.param.src_q) +
                                  (info.param.extra[0] != '\0' ? "_with_prefix_or_suffix" : "");
                         });

// The byte-reversal and VAX F kernels give at every level the bytes and underflow counts of
// their portable forms, for every run length around the vector steps and at unaligned
// places; VAX values of exponents 0, 1 and 2, the clean zero and random values are mixed.
TEST(ConversionKernels, EveryLevelMatchesThePortableForm) {
  std::mt19937 random(11);
  // The longest read is 3 + 8 * 140 = 1123 bytes, well inside this buffer.
  Bytes src(4 * 8 * 140 + 8);
  for (auto& b : src) b = static_cast<unsigned char>(random());
  // Values are shaped on 4-byte boundaries, so offset 0 reads them as built and offsets 1 to 3
  // read mixtures of neighbours. Half of the draws leave the value random.
  for (std::size_t i = 0; i + 4 <= src.size(); i += 4) {
    switch (random() % 6) {
      case 0:  // exponent 0 or 1, with or without other bits
        // The exponent's lowest bit is the top bit of the first byte, and its other seven are the
        // low bits of the second. Choosing the former at random and clearing the latter gives 0 or
        // 1; the sign and fraction stay random.
        src[i] = static_cast<unsigned char>((src[i] & 0x7F) | (random() % 2) << 7);
        src[i + 1] &= 0x80;
        break;
      case 1:
        std::fill(src.begin() + static_cast<std::ptrdiff_t>(i),
                  src.begin() + static_cast<std::ptrdiff_t>(i) + 4, 0);
        break;
      case 2:  // exponent 2
        src[i] = static_cast<unsigned char>(src[i] & 0x7F);
        // A second byte of 1 under the sign, with the first byte's top bit clear, makes the
        // exponent 1 << 1, or 2.
        src[i + 1] = static_cast<unsigned char>((src[i + 1] & 0x80) | 0x01);
        break;
      default:
        break;
    }
  }
  // Starts at zero so that an empty run is shown to write nothing and count nothing differently
  // from the portable form.
  for (std::size_t count = 0; count <= 140; ++count) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      const unsigned char* from = src.data() + offset;
      for (const int width : {2, 4, 8}) {
        // At the longest run and offset 3, five bytes of fill remain behind the output. The
        // buffers are compared whole, so a kernel that writes before its start or past its end
        // shows up as a difference.
        Bytes want(8 * 140 + 8, 0xAA);
        {
          const vornex::test::SimdCap cap("none");
          vornex::kernels::reverse_bytes(width, from, want.data() + offset, count);
        }
        for (const std::string& level : vornex::test::supported_simd_levels()) {
          const vornex::test::SimdCap cap(level);
          Bytes got(want.size(), 0xAA);
          vornex::kernels::reverse_bytes(width, from, got.data() + offset, count);
          ASSERT_EQ(got, want) << "width " << width << " count " << count << " offset " << offset
                               << " kernels " << level;
        }
      }
      for (const bool little_endian : {true, false}) {
        Bytes want(4 * 140 + 8, 0xAA);
        std::uint32_t want_underflows = 0;
        {
          const vornex::test::SimdCap cap("none");
          // This kernel returns its underflow count instead of adding to a statistics structure,
          // so the count is compared separately from the bytes.
          want_underflows =
              vornex::kernels::vax_f_to_ieee(from, want.data() + offset, count, little_endian);
        }
        for (const std::string& level : vornex::test::supported_simd_levels()) {
          const vornex::test::SimdCap cap(level);
          Bytes got(want.size(), 0xAA);
          const std::uint32_t underflows =
              vornex::kernels::vax_f_to_ieee(from, got.data() + offset, count, little_endian);
          ASSERT_EQ(got, want) << "count " << count << " offset " << offset << " kernels " << level;
          ASSERT_EQ(underflows, want_underflows) << "count " << count << " kernels " << level;
        }
      }
    }
  }
}

}  // namespace
