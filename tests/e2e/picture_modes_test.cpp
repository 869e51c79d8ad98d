// The picture modes through the real binary: special values (--nodata), the stretches
// (--stretch), a GIF's colours (--palette) and the display directions (--orient).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds small label and GIF inputs in a scratch folder, runs vornex on them and checks exit code,
// error text and JPEG bytes. A label's keyword list goes both into the input, through
// attached_fixed, and into the expected error text, through listing, so the two cannot drift
// apart. Expected samples are written by hand or come from classic16, classic_real and stretched,
// which redo the arithmetic here; expect_picture encodes them and compares the bytes with the
// program's output. NodataWithoutSpecials instead compares runs of the binary with one another.
// The tests share constants but no files, so they can run in any order.
const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

std::string listing(const std::vector<std::string>& keywords, const char* cls = "IMAGE") {
  std::string out = kPreamble + "\nOBJECT = " + cls + "\n";
  for (const auto& k : keywords) {
    // Each keyword must contain " = " with one space on both sides, because the name and the value
    // are cut out around that position.
    const auto eq = k.find(" = ");
    // The expected listing keeps at most the first 30 characters of a value, so a longer one in a
    // new case is compared in its shortened form.
    out += "   " + k.substr(0, eq) + " = " + k.substr(eq + 3, 30) + "\n";
  }
  return out + "\n\n";
}

// Lines come before samples here, the reverse of width and height. The ASSERT macros leave only
// this helper, not the calling test, so statements after a failed call still run.
void expect_picture(const RunResult& r, int lines, int samples, const Bytes& expected) {
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Comparing encoded bytes makes the check exact although JPEG is lossy: both sides must have fed
  // the same samples to the same encoding. Decoding afterwards confirms that the dimensions were
  // not swapped in both.
  ASSERT_EQ(r.out, encode_gray_jpeg(lines, samples, expected)) << "the JPEG differs";
  const auto decoded = decode_jpeg(r.out);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, samples);
  EXPECT_EQ(decoded->height, lines);
}

std::vector<std::string> image_keywords(int lines, int samples, const std::string& type, int bits,
                                        const std::vector<std::string>& more = {}) {
  // The order matters, since listing prints the keywords in this order and the error text is
  // compared as a whole. Extra keywords therefore follow the four basic ones in the label and in
  // the listing alike.
  std::vector<std::string> k = {"LINES = " + std::to_string(lines),
                                "LINE_SAMPLES = " + std::to_string(samples),
                                "SAMPLE_TYPE = " + type, "SAMPLE_BITS = " + std::to_string(bits)};
  k.insert(k.end(), more.begin(), more.end());
  return k;
}

std::string be16s(const std::vector<std::int32_t>& v) {
  std::string s;
  // The cast keeps the low 16 bits, so one helper serves signed and unsigned samples: -32768 is
  // stored as 80 00 and 65535 as ff ff.
  for (auto x : v) put_be16(s, static_cast<std::uint16_t>(x));
  return s;
}
std::string be32s(const std::vector<std::uint32_t>& v) {
  std::string s;
  for (auto x : v) put_be32(s, x);
  return s;
}
std::string ieee_be(const std::vector<float>& v) {
  std::string s;
  for (auto x : v) put_ieee_be(s, x);
  return s;
}

// The classic linear map of 16-bit samples: the low 8 bits of (v - lo) / ((hi - lo + 1) / 256)
// truncated, in single precision.
std::uint8_t classic16(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  // The + 1 keeps the largest sample below 256. For lo = 100 and hi = 240 the scale is 141 / 256,
  // so 240 gives 140 * 256 / 141 = 254.2, written as 254.
  const float scale = static_cast<float>(hi - lo + 1) / 256.0f;
  const float q = static_cast<float>(v - lo) / scale;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(q) & 0xFF);
}

// The classic map of reals: (v - lo) / ((hi - lo + 0.000001) / 256), truncated.
std::uint8_t classic_real(float v, float lo, float hi) {
  // The sum is made in double precision and rounded to single once, at the end. Adding the tiny
  // term in single precision could round differently and move a sample by one gray.
  const auto range = static_cast<float>(static_cast<double>(hi) - static_cast<double>(lo) +
                                        static_cast<double>(0.000001f));
  const float scale = range / 256.0f;
  const float q = (v - lo) / scale;
  // In a wide range the 0.000001 is lost in single precision. From 0 to 1000 the scale is exactly
  // 1000 / 256, so the largest sample gives 256, which the mask below would turn into 0.
  if (q == 256.0f) return 255;
  return static_cast<std::uint8_t>(static_cast<std::int64_t>(q) & 0xFF);
}

// The linear stretch from lo (0) to hi (255), rounded, halves up.
std::uint8_t stretched(double v, double lo, double hi) {
  // Both ends are settled before the division, so values outside the range are clamped and equal
  // ends never divide by zero: a value equal to both gives 0.
  if (v <= lo) return 0;
  if (v >= hi) return 255;
  return static_cast<std::uint8_t>(std::floor((v - lo) * 255.0 / (hi - lo) + 0.5));
}

// ---- Special values ----

// An 8 x 8 image of 16-bit signed samples 100 + 10 (x + y) with a 4 x 4 block of -32768 at
// (2, 2): the block washes the classic picture out.
constexpr int kSide = 8;
// Samples are listed line by line. The smallest ordinary one, 100, is at (0, 0) and the largest,
// 240, at (7, 7), both outside the block, so the block hides neither end of the range.
std::vector<std::int32_t> blocked_samples() {
  std::vector<std::int32_t> v;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const bool in_block = x >= 2 && x < 6 && y >= 2 && y < 6;
      v.push_back(in_block ? -32768 : 100 + 10 * (x + y));
    }
  }
  return v;
}
Bytes blocked_expected() {
  Bytes out;
  // 100 and 240 are the extremes once the block is left out. A block sample and the ordinary 100
  // both become 0, while 110 gives 10 * 256 / 141 = 18.2, written as 18.
  for (std::int32_t v : blocked_samples()) out.push_back(v == -32768 ? 0 : classic16(v, 100, 240));
  return out;
}

// One way of naming -32768 as special: by keywords in the label, by a value after the option, or
// by both.
struct NodataCase {
  const char* what;
  std::vector<std::string> more_keywords;
  std::vector<std::string> options;
};

// Every entry must lead to the same picture, blocked_expected. With MISSING_CONSTANT = 100 and a
// value on the command line, the label's constant must be ignored, or the range would start at
// 110. In the entry after it, a bare --nodata and one with a value add up. 16#8000# stands for the
// bits of the sample, which are -32768 in a signed 16-bit integer.
const NodataCase kBlockedCases[] = {
    {"MISSING_CONSTANT of the label", {"MISSING_CONSTANT = -32768"}, {"--nodata"}},
    {"radix pattern of the sample", {"MISSING_CONSTANT = 16#8000#"}, {"--nodata"}},
    {"one of a sequence", {"INVALID_CONSTANT = (-32768, 7)"}, {"--nodata"}},
    {"NULL with units", {"NULL = -32768 <DN>"}, {"--nodata"}},
    {"below VALID_MINIMUM", {"VALID_MINIMUM = 0", "VALID_MAXIMUM = 32767"}, {"--nodata"}},
    {"a value given on the command line", {}, {"--nodata", "-32768"}},
    {"only the value given", {"MISSING_CONSTANT = 100"}, {"--nodata", "-3.2768E4"}},
    {"the label's and a value given", {"NULL = 7"}, {"--nodata", "--nodata", "-32768"}},
};

// Carries only the parameter. The plain TEST of the same name further down does not derive from
// this class, and googletest registers the parameterized tests under the prefix Cases/, so the two
// do not clash.
class BlockOfMissing : public testing::TestWithParam<NodataCase> {};

TEST_P(BlockOfMissing, IsLeftOutOfTheRangeAndWrittenAs0) {
  const NodataCase& c = GetParam();
  ScratchDir dir;
  const auto keywords = image_keywords(kSide, kSide, "MSB_INTEGER", 16, c.more_keywords);
  dir.write("img.lbl", attached_fixed(keywords, be16s(blocked_samples()), 64));
  std::vector<std::string> args = c.options;
  // The input goes last, so a bare --nodata is followed by another option and not by something
  // that could be its value.
  args.insert(args.end(), {"-if", "img.lbl"});
  const RunResult r = run_vornex(dir, args);
  // The error text must be the listing and nothing more: leaving samples out is not reported.
  EXPECT_EQ(r.err, listing(keywords)) << c.what;
  expect_picture(r, kSide, kSide, blocked_expected());
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockOfMissing, testing::ValuesIn(kBlockedCases));

TEST(BlockOfMissing, WithoutTheOptionWashesThePictureOut) {
  ScratchDir dir;
  const auto keywords =
      image_keywords(kSide, kSide, "MSB_INTEGER", 16, {"MISSING_CONSTANT = -32768"});
  dir.write("img.lbl", attached_fixed(keywords, be16s(blocked_samples()), 64));
  Bytes expected;
  // With -32768 as the minimum the scale is 33009 / 256, about 129. The ordinary samples 100 and
  // 110 then give 254 and all larger ones 255, so the ramp around the block is lost.
  for (std::int32_t v : blocked_samples()) expected.push_back(classic16(v, -32768, 240));
  expect_picture(run_vornex(dir, {"-if", "img.lbl"}), kSide, kSide, expected);
}

// --nodata on a label that declares nothing changes no byte of the classic picture.
struct SameCase {
  const char* what;
  std::string type;
  int bits;
  // The six samples of a 2 x 3 image, already in stored byte order.
  std::string data;
  std::vector<std::string> more_keywords;
};

// These inputs hold extremes that could be mistaken for special values, such as 0, 65535,
// 0x7FFFFFFF and a not-a-number, or a label whose constants are texts and not numbers. None of
// them may be left out.
const SameCase kSameCases[] = {
    {"16-bit unsigned", "MSB_UNSIGNED_INTEGER", 16, be16s({0, 65535, 32768, 40000, 0, 1}), {}},
    {"16-bit signed all negative", "MSB_INTEGER", 16, be16s({-5, -1, -300, -2, -7, -9}), {}},
    {"reals with a not-a-number and a very low value",
     "IEEE_REAL",
     32,
     ieee_be({0.5f, std::numeric_limits<float>::quiet_NaN(), -3.0e9f, 2.0f, 7.25f, 1.0f}),
     {}},
    {"32-bit signed", "MSB_INTEGER", 32, be32s({0xFFFFFFFFu, 0u, 0x7FFFFFFFu, 5u, 6u, 7u}), {}},
    {"8-bit", "MSB_UNSIGNED_INTEGER", 8, std::string("\x00\x10\x80\xff\x7f\x01", 6), {}},
    {"texts name no value",
     "MSB_UNSIGNED_INTEGER",
     16,
     be16s({1, 2, 3, 4, 5, 6}),
     {"MISSING_CONSTANT = \"N/A\"", "NULL = UNK"}},
};

class NodataWithoutSpecials : public testing::TestWithParam<SameCase> {};

// Runs the same input three times: without options, with --nodata, and with the stretch that
// equals the default. No expected samples are computed, so the plain run is the reference.
TEST_P(NodataWithoutSpecials, GivesTheClassicPicture) {
  const SameCase& c = GetParam();
  ScratchDir dir;
  const auto keywords = image_keywords(2, 3, c.type, c.bits, c.more_keywords);
  dir.write("img.lbl", attached_fixed(keywords, c.data, 64));
  const RunResult plain = run_vornex(dir, {"-if", "img.lbl"});
  const RunResult nodata = run_vornex(dir, {"--nodata", "-if", "img.lbl"});
  // The default depends on the sample size: 8-bit samples are kept as stored, which is none, and
  // wider ones are mapped from their extremes, which is minmax.
  const RunResult minmax =
      run_vornex(dir, {"--stretch", c.bits == 8 ? "none" : "minmax", "-if", "img.lbl"});
  // The reference must have succeeded first, since the empty outputs of failed runs could
  // otherwise match each other below.
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(nodata.exit_code, 0) << c.what;
  EXPECT_EQ(nodata.out, plain.out) << c.what;
  EXPECT_EQ(nodata.err, plain.err) << c.what;
  EXPECT_EQ(minmax.out, plain.out) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, NodataWithoutSpecials, testing::ValuesIn(kSameCases));

TEST(NodataReals, NotANumberInfinitiesAndTheLabelsNullAre0) {
  ScratchDir dir;
  const float inf = std::numeric_limits<float>::infinity();
  // This bit pattern is an ordinary finite number near the lowest a float can hold, so isfinite
  // does not catch it. It is left out only because CORE_NULL declares it, and the expected values
  // below need a test of their own for it.
  const float null = std::bit_cast<float>(0xFF7FFFFBu);
  const std::vector<float> samples = {
      1.0f, inf, 2.0f, null, std::numeric_limits<float>::quiet_NaN(), 3.0f, -inf, 5.0f};
  const auto keywords = image_keywords(2, 4, "IEEE_REAL", 32, {"CORE_NULL = 16#FF7FFFFB#"});
  dir.write("img.lbl", attached_fixed(keywords, ieee_be(samples), 64));
  const RunResult r = run_vornex(dir, {"--nodata", "-if", "img.lbl"});
  EXPECT_EQ(r.err, listing(keywords));
  // The range of the ordinary samples: 1 (the classic rule's maximum starts at 0) to 5.
  Bytes expected;
  for (float v : samples) {
    // The sample 2 gives 63 and not 64: the span is 4.000001, so the quotient falls just below 64
    // and is truncated.
    expected.push_back(std::isfinite(v) && v != null ? classic_real(v, 1.0f, 5.0f) : 0);
  }
  expect_picture(r, 2, 4, expected);
}

// The declared pattern 16#80000000# is -2147483648 as a signed 32-bit sample. Of the expected
// zeros, those at positions 1 and 4 are this sentinel, and the second belongs to the sample 10,
// the low end of the range.
TEST(Nodata32BitIntegers, TheSentinelPatternIs0) {
  ScratchDir dir;
  const auto keywords =
      image_keywords(2, 3, "MSB_INTEGER", 32, {"MISSING_CONSTANT = 16#80000000#"});
  dir.write("img.lbl",
            attached_fixed(keywords, be32s({0x80000000u, 10u, 20u, 0x80000000u, 30u, 25u}), 64));
  // (v - 10) * 256 / 21 of the samples 10 to 30.
  expect_picture(run_vornex(dir, {"--nodata", "-if", "img.lbl"}), 2, 3, {0, 0, 121, 0, 243, 182});
}

// No range is applied to 8-bit samples here, so leaving 255 out does not spread the others: 0x40
// is the largest one left and stays 0x40.
TEST(Nodata8Bit, TheDeclaredValueIs0AndTheRestAsStored) {
  ScratchDir dir;
  const auto keywords = image_keywords(2, 3, "MSB_UNSIGNED_INTEGER", 8, {"MISSING_CONSTANT = 255"});
  dir.write("img.lbl", attached_fixed(keywords, std::string("\x10\xff\x20\x30\xff\x40", 6), 64));
  expect_picture(run_vornex(dir, {"--nodata", "-if", "img.lbl"}), 2, 3,
                 {0x10, 0, 0x20, 0x30, 0, 0x40});
}

// ---- Stretches ----

TEST(StretchMinmax, AppliesToA8BitImageGivenExplicitly) {
  // 8-bit samples are not stretched by default, so only the explicit option may turn 10..40 into
  // 0..247.
  ScratchDir dir;
  const auto keywords = image_keywords(2, 3, "MSB_UNSIGNED_INTEGER", 8);
  const std::vector<std::int32_t> faint = {10, 20, 30, 40, 25, 10};
  std::string data;
  for (auto v : faint) data += static_cast<char>(v);
  dir.write("img.lbl", attached_fixed(keywords, data, 64));
  Bytes expected;
  for (auto v : faint) expected.push_back(classic16(v, 10, 40));
  // Pins the helper to a number worked out by hand, so that a mistake in classic16 cannot pass
  // unnoticed. The largest sample gives 247 and not 255 because the scale counts 31 steps for a
  // span of 30.
  EXPECT_EQ(expected[3], 247);  // 30 / (31 / 256), truncated
  expect_picture(run_vornex(dir, {"--stretch", "minmax", "-if", "img.lbl"}), 2, 3, expected);
}

TEST(StretchRange, ClampsAndRoundsHalvesUp) {
  ScratchDir dir;
  // 16-bit samples from 0 to 1100 in steps of 100, range 100..1100 (255 / 1000 a step).
  std::vector<std::int32_t> samples;
  // This makes twelve samples, filling the 3 x 4 picture exactly.
  for (int v = 0; v <= 1100; v += 100) samples.push_back(v);
  const auto keywords = image_keywords(3, 4, "MSB_UNSIGNED_INTEGER", 16);
  dir.write("img.lbl", attached_fixed(keywords, be16s(samples), 64));
  // (v - 100) * 0.255: 25.5 -> 26, 51, 76.5 -> 77, ...; 0 below 100, 255 at 1100.
  const Bytes expected = {0, 0, 26, 51, 77, 102, 128, 153, 179, 204, 230, 255};
  expect_picture(run_vornex(dir, {"--stretch", "range:100,1100", "-if", "img.lbl"}), 3, 4,
                 expected);
}

TEST(StretchRange, Works8BitAndWithReals) {
  ScratchDir dir;
  const auto k8 = image_keywords(1, 4, "MSB_UNSIGNED_INTEGER", 8);
  // The explicit length is needed because the data starts with a zero byte, which would end a
  // plain C string. With the range 64..128 the samples 0 and 64 both give 0, and 128 and 255 both
  // give 255.
  dir.write("a.lbl", attached_fixed(k8, std::string("\x00\x40\x80\xff", 4), 64));
  expect_picture(run_vornex(dir, {"--stretch", "range:64,128", "-if", "a.lbl"}), 1, 4,
                 {0, 0, 255, 255});
  const auto kr = image_keywords(1, 4, "IEEE_REAL", 32);
  // Samples outside 0..1 are clamped; inside, 0.25 * 255 = 63.75 rounds to 64 and 0.5 * 255 =
  // 127.5 rounds up to 128.
  dir.write("r.lbl", attached_fixed(kr, ieee_be({-1.0f, 0.25f, 0.5f, 2.0f}), 64));
  expect_picture(run_vornex(dir, {"--stretch", "range:0,1", "-if", "r.lbl"}), 1, 4,
                 {0, 64, 128, 255});
  // Ends whose difference overflows a double still give the middle gray for 0.
  expect_picture(run_vornex(dir, {"--stretch", "range:-1e308,1e308", "-if", "r.lbl"}), 1, 4,
                 {128, 128, 128, 128});
}

// Percentiles against a sort of the band's ordinary samples.
struct PercentCase {
  const char* what;
  const char* type;
  int bits;
  // The value handed to --stretch. low and high repeat its two numbers for the computation of the
  // expected picture, so the three must be changed together.
  const char* mode;
  double low;
  double high;
};

const PercentCase kPercentCases[] = {
    {"16-bit unsigned", "MSB_UNSIGNED_INTEGER", 16, "percent:0.5,99.5", 0.5, 99.5},
    {"16-bit signed", "MSB_INTEGER", 16, "percent:2,98", 2, 98},
    {"8-bit", "MSB_UNSIGNED_INTEGER", 8, "percent:10,90", 10, 90},
    {"32-bit reals", "IEEE_REAL", 32, "percent:0.5,99.5", 0.5, 99.5},
    {"32-bit reals, whole range", "IEEE_REAL", 32, "percent:0,100", 0, 100},
    {"32-bit signed", "MSB_INTEGER", 32, "percent:1,99", 1, 99},
    {"32-bit unsigned", "MSB_UNSIGNED_INTEGER", 32, "percent:25,75", 25, 75},
};

class StretchPercent : public testing::TestWithParam<PercentCase> {};

// Draws 2000 samples in the format of the case and stores each one twice: as bytes for the program
// and as a double for the expected picture. Percentiles taken from the sorted doubles must then
// give the program's picture exactly.
TEST_P(StretchPercent, MapsFromTheExactPercentiles) {
  const PercentCase& c = GetParam();
  constexpr int kLines = 40;
  constexpr int kSamples = 50;
  // A fixed seed repeats the draw from run to run. Another standard library may turn it into other
  // normal values, which does no harm because the expected picture is computed from the values
  // drawn.
  std::mt19937 rng(20261221);
  std::normal_distribution<double> spread(0.0, 1.0);
  std::vector<double> values;
  std::string data;
  for (int i = 0; i < kLines * kSamples; ++i) {
    double g = spread(rng);
    if (i % 97 == 0) g *= 40;  // far outliers, which percentiles must not follow
    if (c.bits == 8) {
      // Clamping comes before the conversion, since converting a floating-point value outside the
      // target type's range is undefined in C++. The outliers would reach such values.
      const auto v = static_cast<std::uint8_t>(std::clamp(128.0 + 20 * g, 0.0, 255.0));
      data += static_cast<char>(v);
      // The converted sample is kept, not the number drawn, so that the sort sees what the program
      // reads. The other formats do the same.
      values.push_back(v);
    } else if (c.bits == 16) {
      const bool is_signed = std::string(c.type) == "MSB_INTEGER";
      // Signed samples lie around 0 and unsigned ones around 30000, each clamped to the limits of
      // its own type.
      const double v = std::clamp((is_signed ? 0.0 : 30000.0) + 700 * g, is_signed ? -32768.0 : 0.0,
                                  is_signed ? 32767.0 : 65535.0);
      const auto n = static_cast<std::int32_t>(v);
      put_be16(data, static_cast<std::uint16_t>(n));
      values.push_back(n);
    } else if (std::string(c.type) == "IEEE_REAL") {
      // values later receives this single-precision number, because the percentile ends have to be
      // samples that really are in the file.
      const auto f = static_cast<float>(g * 1.0e-3);
      put_ieee_be(data, f);
      values.push_back(f);
    } else if (std::string(c.type) == "MSB_INTEGER") {
      const auto n = static_cast<std::int32_t>(std::clamp(g * 1.0e8, -2.1e9, 2.1e9));
      put_be32(data, static_cast<std::uint32_t>(n));
      values.push_back(n);
    } else {
      // The centre, 3.0e9, is above 2147483647, so these samples need the full unsigned range.
      const auto n = static_cast<std::uint32_t>(std::clamp(3.0e9 + g * 1.0e8, 0.0, 4.29e9));
      put_be32(data, n);
      values.push_back(n);
    }
  }
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  // Ranks run from 0 to n - 1, so 0 and 100 percent are the smallest and the largest sample. With
  // 2000 samples, 0.5 percent is round(9.995) = 10 and 99.5 percent is round(1989.005) = 1989;
  // both ends are actual samples, never interpolated.
  const double n1 = static_cast<double>(sorted.size() - 1);
  const double lo = sorted[static_cast<std::size_t>(std::floor(c.low / 100 * n1 + 0.5))];
  const double hi = sorted[static_cast<std::size_t>(std::floor(c.high / 100 * n1 + 0.5))];
  Bytes expected;
  for (double v : values) expected.push_back(stretched(v, lo, hi));

  ScratchDir dir;
  const auto keywords = image_keywords(kLines, kSamples, c.type, c.bits);
  dir.write("img.lbl", attached_fixed(keywords, data, 1000));
  expect_picture(run_vornex(dir, {"--stretch", c.mode, "-if", "img.lbl"}), kLines, kSamples,
                 expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StretchPercent, testing::ValuesIn(kPercentCases));

TEST(StretchPercent, LeavesSpecialValuesOut) {
  // Half the samples are the missing value: the percentiles are those of the other half.
  std::vector<std::int32_t> samples;
  for (int i = 0; i < 100; ++i) samples.push_back(i % 2 == 0 ? -32768 : i);
  ScratchDir dir;
  const auto keywords = image_keywords(10, 10, "MSB_INTEGER", 16, {"MISSING_CONSTANT = -32768"});
  dir.write("img.lbl", attached_fixed(keywords, be16s(samples), 64));
  // The odd values 1..99: rank round(0.1 * 49) = 5 is 11, rank round(0.9 * 49) = 44 is 89.
  Bytes expected;
  // The sample 51 becomes 40 * 255 / 78 = 130.8, written as 131. If the missing values counted,
  // the low percentile would be -32768 and the odd values would crowd near white.
  for (auto v : samples) expected.push_back(v == -32768 ? 0 : stretched(v, 11, 89));
  expect_picture(run_vornex(dir, {"--nodata", "--stretch", "percent:10,90", "-if", "img.lbl"}), 10,
                 10, expected);
}

struct BadStretchCase {
  std::vector<std::string> args;
  // Only the refused value; the test puts it between the option's name and the text of
  // kBadStretch.
  const char* message;
};

// Starts with the quotation mark that closes the refused value.
const char* const kBadStretch =
    "\": give minmax, none, percent:LO,HI (0 <= LO < HI <= 100) or range:LO,HI (LO < HI)\n";

// Covers an unknown mode, a missing second number, ends in the wrong order, percentages outside
// 0..100, ends that are not numbers, equal ends, an infinite end, and a mode name in capitals, as
// names are case-sensitive.
const BadStretchCase kBadStretchCases[] = {
    {{"--stretch", "log"}, "log"},
    {{"--stretch", "percent:5"}, "percent:5"},
    {{"--stretch", "percent:50,10"}, "percent:50,10"},
    {{"--stretch", "percent:-1,50"}, "percent:-1,50"},
    {{"--stretch", "percent:1,101"}, "percent:1,101"},
    {{"--stretch", "range:a,b"}, "range:a,b"},
    {{"--stretch", "range:5,5"}, "range:5,5"},
    {{"--stretch", "range:1,inf"}, "range:1,inf"},
    {{"--stretch", "MINMAX"}, "MINMAX"},
};

class BadStretch : public testing::TestWithParam<BadStretchCase> {};

// No img.lbl is written, and the expected text speaks only of the option, so the value has to be
// refused before the input is opened. No listing appears either.
TEST_P(BadStretch, EndsWithCode20) {
  const BadStretchCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-if", "img.lbl"});
  const RunResult r = run_vornex(dir, args);
  EXPECT_EQ(r.exit_code, 20);
  EXPECT_EQ(r.err, "Command line option \"--stretch\" does not accept \"" + std::string(c.message) +
                       kBadStretch);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadStretch, testing::ValuesIn(kBadStretchCases));

TEST(BadStretch, WithoutItsValue) {
  ScratchDir dir;
  // The option comes last so that no argument is left to serve as its value.
  const RunResult r = run_vornex(dir, {"-if", "img.lbl", "--stretch"});
  EXPECT_EQ(r.exit_code, 20);
  EXPECT_EQ(r.err, "Command line option \"--stretch\" must be followed by MODE\n");
}

TEST(StretchNone, Of16BitSamplesIsRefusedForAJpeg) {
  ScratchDir dir;
  const auto keywords = image_keywords(2, 3, "MSB_UNSIGNED_INTEGER", 16);
  dir.write("img.lbl", attached_fixed(keywords, be16s({1, 2, 3, 4, 5, 6}), 64));
  const RunResult r = run_vornex(dir, {"--stretch", "none", "-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 20);
  // Unlike a malformed mode, this one is refused only after the label has been listed, because the
  // sample size is known from the label.
  EXPECT_EQ(r.err, listing(keywords) +
                       "vornex: --stretch none keeps 16-bit samples as 16-bit picture samples, "
                       "and the picture holds 8-bit samples: give --stretch minmax, "
                       "percent:LO,HI or range:LO,HI\n");
  EXPECT_EQ(r.out, "");
}

// ---- GIF colours ----

std::string gif_listing(int lines, int samples) {
  // A GIF has no label, so the listing is built from its dimensions alone; SAMPLE_BITS is 8
  // however few colours the file uses.
  return kPreamble + "\nOBJECT = GIF_IMAGE\n   LINES = " + std::to_string(lines) +
         "\n   LINE_SAMPLES = " + std::to_string(samples) +
         "\n   SAMPLE_BITS = 8\n   SAMPLE_TYPE = UNSIGNED_INTEGER\n   ENCODING_TYPE = GIF\n\n\n";
}

GifImage gif_image(int width, int height, const Bytes& indices, int min_code_size = 2) {
  GifImage image;
  image.width = width;
  image.height = height;
  image.indices = indices;
  // The code size must be wide enough for the largest index: 2 bits hold indices 0 to 3, and an
  // index of 4 needs 3.
  image.min_code_size = min_code_size;
  return image;
}

TEST(Palette, ABlackAndWhiteDrawingIsBlackAndWhite) {
  ScratchDir dir;
  GifFile gif;
  gif.width = 4;
  gif.height = 2;
  gif.global_table = {0, 0, 0, 255, 255, 255};
  gif.images.push_back(gif_image(4, 2, {0, 1, 1, 0, 1, 0, 0, 1}));
  dir.write("bw.gif", encode_gif(gif));
  const RunResult plain = run_vornex(dir, {"-if", "bw.gif"});
  // Without --palette the stored indices are used as grays, so black and white come out as 0 and
  // 1, hardly different.
  expect_picture(plain, 2, 4, {0, 1, 1, 0, 1, 0, 0, 1});
  const RunResult r = run_vornex(dir, {"--palette", "-if", "bw.gif"});
  EXPECT_EQ(r.err, gif_listing(2, 4));
  expect_picture(r, 2, 4, {0, 255, 255, 0, 255, 0, 0, 255});
  // The table is read from the file the picture came from, in another folder too.
  dir.write("sub/bw.gif", encode_gif(gif));
  expect_picture(run_vornex(dir, {"--palette", "-if", "sub/bw.gif"}), 2, 4,
                 {0, 255, 255, 0, 255, 0, 0, 255});
}

// Gray is 0.299 R + 0.587 G + 0.114 B. Pure red gives 76.245, written as 76, and pure green
// 149.685, written as 150.
TEST(Palette, GraysAreRoundedHalvesUp) {
  ScratchDir dir;
  GifFile gif;
  gif.width = 4;
  gif.height = 2;
  // 0.114 * 250 = 28.5 -> 29; (10, 20, 30) -> 18.15 -> 18; pure red, green; an index past
  // the table's 4 colours.
  gif.global_table = {0, 0, 250, 10, 20, 30, 255, 0, 0, 0, 255, 0};
  // Index 4 needs the code size 3. The table has only colours 0 to 3, so this index names none and
  // is written as 0.
  gif.images.push_back(gif_image(4, 2, {0, 1, 2, 3, 4, 0, 1, 2}, 3));
  dir.write("c.gif", encode_gif(gif));
  expect_picture(run_vornex(dir, {"--palette", "-if", "c.gif"}), 2, 4,
                 {29, 18, 76, 150, 0, 29, 18, 76});
}

TEST(Palette, TheImagesLocalTableComesBeforeTheGlobalOne) {
  ScratchDir dir;
  GifFile gif;
  gif.width = 2;
  gif.height = 2;
  gif.global_table = {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30};
  GifImage first = gif_image(2, 2, {0, 1, 2, 3});
  first.local_table = {100, 100, 100, 110, 110, 110, 120, 120, 120, 130, 130, 130};
  gif.images.push_back(first);
  // The second frame holds the indices in reverse, so the expected pictures show that the first
  // frame is the one converted.
  gif.images.push_back(gif_image(2, 2, {3, 2, 1, 0}));
  dir.write("anim.gif", encode_gif(gif));
  expect_picture(run_vornex(dir, {"--palette", "-if", "anim.gif"}), 2, 2, {100, 110, 120, 130});
  // An animation whose frames use the global table.
  GifFile shared = gif;
  // Only the copy loses its local table. The same indices now find their grays in the global one:
  // 0, 10, 20 and 30.
  shared.images[0].local_table.clear();
  dir.write("shared.gif", encode_gif(shared));
  expect_picture(run_vornex(dir, {"--palette", "-if", "shared.gif"}), 2, 2, {0, 10, 20, 30});
}

TEST(Palette, StretchesTheGrays) {
  ScratchDir dir;
  GifFile gif;
  gif.width = 2;
  gif.height = 2;
  gif.global_table = {40, 40, 40, 50, 50, 50, 60, 60, 60, 70, 70, 70};
  gif.images.push_back(gif_image(2, 2, {0, 1, 2, 3}));
  dir.write("g.gif", encode_gif(gif));
  // The stretch works on the grays and not on the indices, which all lie below 40 and would give
  // 0. The gray 50 gives 10 * 255 / 30 = 85.
  expect_picture(run_vornex(dir, {"--palette", "--stretch", "range:40,70", "-if", "g.gif"}), 2, 2,
                 {0, 85, 170, 255});
}

TEST(Palette, AnImageWithoutColoursIsUsedAsItIs) {
  ScratchDir dir;
  const auto keywords = image_keywords(1, 3, "MSB_UNSIGNED_INTEGER", 8);
  dir.write("img.lbl", attached_fixed(keywords, std::string("\x01\x02\x03", 3), 64));
  const RunResult r = run_vornex(dir, {"--palette", "-if", "img.lbl"});
  // The missing colour table is a remark after the listing and not an error: the run still
  // succeeds with the samples as stored.
  EXPECT_EQ(r.err, listing(keywords) +
                       "vornex: --palette: the image has no colour table; its samples are used "
                       "as they are\n");
  expect_picture(r, 1, 3, {1, 2, 3});
}

// ---- Display directions ----

struct OrientCase {
  const char* sample;  // null: no keyword
  const char* line;
  int lines;  // of the picture written
  int samples;
  // The samples of the written picture, line by line, after turning.
  Bytes expected;
  const char* note;  // null: none
};

// The stored picture, 2 lines of 3 samples:  1 2 3 / 4 5 6.
const OrientCase kOrientCases[] = {
    {nullptr, nullptr, 2, 3, {1, 2, 3, 4, 5, 6}, nullptr},
    {"RIGHT", "DOWN", 2, 3, {1, 2, 3, 4, 5, 6}, nullptr},
    {"LEFT", "DOWN", 2, 3, {3, 2, 1, 6, 5, 4}, nullptr},
    {"RIGHT", "UP", 2, 3, {4, 5, 6, 1, 2, 3}, nullptr},
    {"LEFT", "UP", 2, 3, {6, 5, 4, 3, 2, 1}, nullptr},
    {nullptr, "UP", 2, 3, {4, 5, 6, 1, 2, 3}, nullptr},
    {"\"left\"", nullptr, 2, 3, {3, 2, 1, 6, 5, 4}, nullptr},
    // Samples down the display, lines to the right: the picture's columns are its lines.
    {"DOWN", "RIGHT", 3, 2, {1, 4, 2, 5, 3, 6}, nullptr},
    {"DOWN", "LEFT", 3, 2, {4, 1, 5, 2, 6, 3}, nullptr},
    {"UP", "RIGHT", 3, 2, {3, 6, 2, 5, 1, 4}, nullptr},
    {"UP", "LEFT", 3, 2, {6, 3, 5, 2, 4, 1}, nullptr},
    {"RIGHT",
     "LEFT",
     2,
     3,
     {1, 2, 3, 4, 5, 6},
     "vornex: --orient: SAMPLE_DISPLAY_DIRECTION = RIGHT and LINE_DISPLAY_DIRECTION = LEFT name "
     "no display orientation; the picture is written as stored\n"},
    {"DIAGONAL",
     nullptr,
     2,
     3,
     {1, 2, 3, 4, 5, 6},
     "vornex: --orient: SAMPLE_DISPLAY_DIRECTION = DIAGONAL and LINE_DISPLAY_DIRECTION = DOWN "
     "name no display orientation; the picture is written as stored\n"},
};

// Two directions name an orientation only if one is horizontal and the other vertical. A missing
// sample direction counts as RIGHT and a missing line direction as DOWN, which is why the remark
// for DIAGONAL names DOWN. For DOWN with LEFT, each stored line becomes a column and the first
// goes to the right, so the written lines are 4 1, 5 2 and 6 3.
class Orient : public testing::TestWithParam<OrientCase> {};

TEST_P(Orient, TurnsThePictureAsItIsDisplayed) {
  const OrientCase& c = GetParam();
  std::vector<std::string> more;
  // A null leaves the keyword out of the label altogether, which tests the default and not an
  // empty value.
  if (c.sample != nullptr) more.push_back(std::string("SAMPLE_DISPLAY_DIRECTION = ") + c.sample);
  if (c.line != nullptr) more.push_back(std::string("LINE_DISPLAY_DIRECTION = ") + c.line);
  ScratchDir dir;
  const auto keywords = image_keywords(2, 3, "MSB_UNSIGNED_INTEGER", 8, more);
  dir.write("img.lbl", attached_fixed(keywords, std::string("\x01\x02\x03\x04\x05\x06", 6), 64));
  const RunResult r = run_vornex(dir, {"--orient", "-if", "img.lbl"});
  EXPECT_EQ(r.err, listing(keywords) + (c.note != nullptr ? c.note : ""));
  expect_picture(r, c.lines, c.samples, c.expected);
  // Without the option the picture is as stored.
  expect_picture(run_vornex(dir, {"-if", "img.lbl"}), 2, 3, {1, 2, 3, 4, 5, 6});
}

INSTANTIATE_TEST_SUITE_P(Cases, Orient, testing::ValuesIn(kOrientCases));

// The stretch gives 0, 85, 170 and 255, and UP then swaps the two lines, so the written picture
// starts with 170 and 255.
TEST(Orient, TurnsAStretchedPicture) {
  ScratchDir dir;
  const auto keywords =
      image_keywords(2, 2, "MSB_UNSIGNED_INTEGER", 16, {"LINE_DISPLAY_DIRECTION = UP"});
  dir.write("img.lbl", attached_fixed(keywords, be16s({0, 100, 200, 300}), 64));
  expect_picture(run_vornex(dir, {"--orient", "--stretch", "range:0,300", "-if", "img.lbl"}), 2, 2,
                 {170, 255, 0, 85});
}

}  // namespace
}  // namespace vornex::test
