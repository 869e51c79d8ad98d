// Uncompressed images end to end: number formats, reductions to 8 bits, bands, line
// prefixes and suffixes, record organisations and detached labels, through the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/harness.h"
#include "support/records.h"

namespace vornex::test {
namespace {

// Tables of small images are written as a label with its data, run through the converter and
// checked on both output streams. Standard error is mostly compared whole, as the text of
// listing() followed by the expected messages. expect_picture() is the common end of successful
// runs and compares standard output with a JPEG encoded from the expected gray bytes. Refused
// images must give a certain exit code and no output. Later blocks reuse the helpers of earlier
// ones and add short files, data beside the label, pipes and oversized lines.
const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

// The listing the converter writes for an IMAGE object with these "NAME = VALUE" keywords.
std::string listing(const std::vector<std::string>& keywords, const char* cls = "IMAGE") {
  std::string out = kPreamble + "\nOBJECT = " + cls + "\n";
  for (const auto& k : keywords) {
    // Each keyword must contain " = ", and the split is at the first one. The value starts three
    // characters later and is cut to 30, as the converter does it; the name is kept whole.
    const auto eq = k.find(" = ");
    out += "   " + k.substr(0, eq) + " = " + k.substr(eq + 3, 30) + "\n";
  }
  return out + "\n\n";
}

using Bytes = std::vector<std::uint8_t>;

// The JPEG has to match byte for byte, so there is no tolerance for a gray level that is off by
// one. The height comes before the width in the parameters. A failed ASSERT leaves this helper
// only, and the calling test goes on after it.
void expect_picture(const RunResult& r, int lines, int samples, const Bytes& expected) {
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out, encode_gray_jpeg(lines, samples, expected)) << "the JPEG differs";
  // Equal bytes show that the two encoders agree; decoding shows that the result is a readable
  // JPEG of the right width and height.
  const auto decoded = decode_jpeg(r.out);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, samples);
  EXPECT_EQ(decoded->height, lines);
}

struct SampleCase {
  const char* what;
  const char* sample_type;
  int sample_bits;
  std::string data;  // stored samples, 2 lines x 3 samples
  // One gray level for each of the six samples, line by line, whatever the stored size of a sample
  // is.
  Bytes expected;
};

// This and the helpers after it append the values one by one in the byte order of their name, 2 or
// 4 bytes for each. A row can then list its samples as numbers, and the same numbers can be stored
// in both orders.
std::string be16s(const std::vector<std::uint16_t>& v) {
  std::string s;
  for (auto x : v) put_be16(s, x);
  return s;
}
std::string le16s(const std::vector<std::uint16_t>& v) {
  std::string s;
  for (auto x : v) put_le16(s, x);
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
std::string ieee_le(const std::vector<float>& v) {
  std::string s;
  for (auto x : v) put_ieee_le(s, x);
  return s;
}
// A VAX F real has another byte order and another exponent bias than an IEEE real, so swapping the
// bytes of an IEEE value would not do.
std::string vax_f(const std::vector<float>& v) {
  std::string s;
  for (auto x : v) put_vax_f(s, x);
  return s;
}

// The 8-bit rows pass unchanged, whatever their type. The expected 16-bit and 32-bit integers
// follow (v - min) * 256 / (max - min + 1), cut to a whole number. For 100 to 1099 the divisor is
// 1000, so 600 gives 500 * 256 / 1000 = 128 and 1099 gives 255. The added 1 keeps the largest
// value below 256 and avoids a division by zero when all samples are equal. For -1, 0 and 1 the
// divisor is 3, which gives 0, 85 and 170.
const SampleCase kSampleCases[] = {
    {"8-bit samples as they stand",
     "MSB_UNSIGNED_INTEGER",
     8,
     std::string("\x00\x10\x80\xff\x7f\x01", 6),
     {0x00, 0x10, 0x80, 0xff, 0x7f, 0x01}},
    {"8-bit signed type is still passed through",
     "MSB_INTEGER",
     8,
     std::string("\x05\x06\x07\x08\x09\x0a", 6),
     {5, 6, 7, 8, 9, 10}},
    {"16-bit all equal give 0",
     "MSB_UNSIGNED_INTEGER",
     16,
     be16s({500, 500, 500, 500, 500, 500}),
     {0, 0, 0, 0, 0, 0}},
    {"16-bit 0 and 1 give 0 and 128",
     "MSB_UNSIGNED_INTEGER",
     16,
     be16s({0, 1, 0, 1, 1, 0}),
     {0, 128, 0, 128, 128, 0}},
    {"16-bit 100..1099",
     "MSB_INTEGER",
     16,
     be16s({100, 1099, 600, 100, 1099, 600}),
     {0, 255, 128, 0, 255, 128}},
    {"16-bit LSB integers",
     "LSB_INTEGER",
     16,
     le16s({100, 1099, 600, 100, 1099, 600}),
     {0, 255, 128, 0, 255, 128}},
    {"16-bit unsigned above 32767",
     "MSB_UNSIGNED_INTEGER",
     16,
     be16s({0, 65535, 32768, 40000, 0, 1}),
     {0, 255, 128, 156, 0, 0}},
    {"16-bit unsigned all above 32767 keep their contrast",
     "MSB_UNSIGNED_INTEGER",
     16,
     be16s({40000, 40001, 40000, 40001, 40001, 40000}),
     {0, 128, 0, 128, 128, 0}},
    {"16-bit signed with negatives",
     "MSB_INTEGER",
     16,
     be16s({0xFFFF, 0, 1, 0xFFFF, 0, 1}),
     {0, 85, 170, 0, 85, 170}},
    {"32-bit reals all 2.5 give 0",
     "IEEE_REAL",
     32,
     ieee_be({2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f}),
     {0, 0, 0, 0, 0, 0}},
    {"32-bit IEEE reals",
     "IEEE_REAL",
     32,
     ieee_be({0.0f, 1.0f, 2.0f, 3.0f, 1.5f, 0.5f}),
     {0, 85, 170, 255, 127, 42}},
    {"32-bit PC reals",
     "PC_REAL",
     32,
     ieee_le({0.0f, 1.0f, 2.0f, 3.0f, 1.5f, 0.5f}),
     {0, 85, 170, 255, 127, 42}},
    {"32-bit VAX F reals",
     "VAX_REAL",
     32,
     vax_f({0.0f, 1.0f, 2.0f, 3.0f, 1.5f, 0.5f}),
     {0, 85, 170, 255, 127, 42}},
    {"all-negative reals keep a maximum of 0",
     "IEEE_REAL",
     32,
     ieee_be({-4.0f, -2.0f, -4.0f, -2.0f, -3.0f, -1.0f}),
     {0, 127, 0, 127, 63, 191}},
    {"maximum at a lost epsilon gives 255",
     "IEEE_REAL",
     32,
     ieee_be({0.0f, 64.0f, 32.0f, 64.0f, 0.0f, 16.0f}),
     {0, 255, 128, 255, 0, 64}},
    {"32-bit integers by the exact linear map",
     "MSB_INTEGER",
     32,
     be32s({0, 100, 200, 300, 150, 0}),
     {0, 85, 170, 255, 127, 0}},
    {"32-bit unsigned integers",
     "MSB_UNSIGNED_INTEGER",
     32,
     be32s({0xFFFFFFFFu, 0, 0x80000000u, 0, 0, 0}),
     {255, 0, 128, 0, 0, 0}},
    // The remaining rows of the plan table, and aliases of each stored type.
    {"8-bit LSB integers are copied",
     "LSB_INTEGER",
     8,
     std::string("\x01\x02\x03\x04\x05\x06", 6),
     {1, 2, 3, 4, 5, 6}},
    {"32-bit LSB integers are copied",
     "PC_INTEGER",
     32,
     [] {
       // These are the numbers of the MSB row stored in the opposite byte order, so the expected
       // bytes are the same.
       std::string s;
       for (std::uint32_t v : {0u, 100u, 200u, 300u, 150u, 0u}) put_le32(s, v);
       return s;
     }(),
     {0, 85, 170, 255, 127, 0}},
    {"8-bit LSB unsigned",
     "LSB_UNSIGNED_INTEGER",
     8,
     std::string("\x09\x08\x07\x06\x05\x04", 6),
     {9, 8, 7, 6, 5, 4}},
    {"16-bit LSB unsigned alias",
     "VAX_UNSIGNED_INTEGER",
     16,
     le16s({0, 1, 0, 1, 1, 0}),
     {0, 128, 0, 128, 128, 0}},
    {"32-bit LSB unsigned",
     "LSB_UNSIGNED_INTEGER",
     32,
     [] {
       // The values tell unsigned from signed reading. Taken as signed, 0xFFFFFFFF would be -1 and
       // 0x80000000 the smallest sample, and the picture would come out differently.
       std::string s;
       for (std::uint32_t v : {0xFFFFFFFFu, 0u, 0x80000000u, 0u, 0u, 0u}) put_le32(s, v);
       return s;
     }(),
     {255, 0, 128, 0, 0, 0}},
    {"16-bit MSB alias SUN_INTEGER",
     "SUN_INTEGER",
     16,
     be16s({100, 1099, 600, 100, 1099, 600}),
     {0, 255, 128, 0, 255, 128}},
    {"16-bit unsigned alias",
     "UNSIGNED_INTEGER",
     16,
     be16s({0, 1, 0, 1, 1, 0}),
     {0, 128, 0, 128, 128, 0}},
    {"16-bit LSB alias VAX_INTEGER",
     "VAX_INTEGER",
     16,
     le16s({100, 1099, 600, 100, 1099, 600}),
     {0, 255, 128, 0, 255, 128}},
    {"32-bit IEEE alias REAL",
     "REAL",
     32,
     ieee_be({0.0f, 1.0f, 2.0f, 3.0f, 1.5f, 0.5f}),
     {0, 85, 170, 255, 127, 42}},
    {"a type without a conversion row is copied",
     "CHARACTER",
     8,
     std::string("\x41\x42\x43\x44\x45\x46", 6),
     {0x41, 0x42, 0x43, 0x44, 0x45, 0x46}},
};

class SampleFormats : public testing::TestWithParam<SampleCase> {};

// For reals the range is widened by a tiny amount instead of 1, so exact steps fall just short.
// From 0 to 3, the value 1.5 gives 127 and not 128. At 64 that amount is lost in the float, so 32
// gives exactly 128 and the maximum would reach 256 but is held at 255. With negative samples
// only, the maximum stays 0: from -4 to 0, -2 gives 127, where a maximum of -1 would give about
// 170.
TEST_P(SampleFormats, ReduceToTheExpectedBytes) {
  const SampleCase& c = GetParam();
  ScratchDir dir;
  const std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 3",
                                             "SAMPLE_TYPE = " + std::string(c.sample_type),
                                             "SAMPLE_BITS = " + std::to_string(c.sample_bits)};
  dir.write("img.lbl", attached_fixed(keywords, c.data, 64));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.err, listing(keywords)) << c.what;
  expect_picture(r, 2, 3, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleFormats, testing::ValuesIn(kSampleCases));

struct WideCase {
  const char* sample_type;
  int sample_bits;
};

// Samples the converter cannot reduce still read (through their plans) before the run
// stops with code 8.
const WideCase kWideCases[] = {
    {"MSB_INTEGER", 24},
    {"MSB_INTEGER", 64},
    {"LSB_INTEGER", 40},
    {"LSB_INTEGER", 64},
    {"MSB_UNSIGNED_INTEGER", 48},
    {"LSB_UNSIGNED_INTEGER", 64},
    {"IEEE_REAL", 64},
    {"IEEE_REAL", 80},
    {"VAX_REAL", 64},
    {"VAX_REAL", 128},
    {"VAXG_REAL", 64},
    {"PC_REAL", 64},
};

class WideSamples : public testing::TestWithParam<WideCase> {};

TEST_P(WideSamples, AreReadThenRefused) {
  const WideCase& c = GetParam();
  ScratchDir dir;
  const std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 3",
                                             "SAMPLE_TYPE = " + std::string(c.sample_type),
                                             "SAMPLE_BITS = " + std::to_string(c.sample_bits)};
  // Six samples of the given size, with the multiplication first so that the division is exact: 24
  // bits make 18 bytes and 80 bits make 60.
  dir.write("img.lbl", attached_fixed(keywords, std::string(6 * c.sample_bits / 8, '\x40'), 64));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 8) << c.sample_type << " " << c.sample_bits;
  // There is no read error between the listing and the message, and the code is 8 and not the 16
  // of a failed read, so the samples were read before they were refused.
  EXPECT_EQ(r.err, listing(keywords) + "ERROR - Image does not have 8, 16, or 32 bit samples.\n");
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WideSamples, testing::ValuesIn(kWideCases));

struct LayoutCase {
  const char* what;
  std::vector<std::string> keywords;  // besides LINES = 2, LINE_SAMPLES = 3, 8-bit samples
  std::string data;
  Bytes expected;
};

// The bytes that must not appear in the picture are easy to recognise: the second band runs from
// 0x51 to 0x56, the prefix is 0xaa 0xbb and the suffix is 0xcc. In the last row a stored line
// takes 2 + 3 + 1 = 6 bytes, of which the middle three are samples.
const LayoutCase kLayoutCases[] = {
    {"band sequential reads the first plane",
     {"BANDS = 2", "BAND_STORAGE_TYPE = BAND_SEQUENTIAL"},
     std::string("\x01\x02\x03\x04\x05\x06\x51\x52\x53\x54\x55\x56", 12),
     {1, 2, 3, 4, 5, 6}},
    {"line interleaved reads the first part of each line",
     {"BANDS = 2", "BAND_STORAGE_TYPE = LINE_INTERLEAVED"},
     std::string("\x01\x02\x03\x51\x52\x53\x04\x05\x06\x54\x55\x56", 12),
     {1, 2, 3, 4, 5, 6}},
    {"sample interleaved reads every first sample",
     {"BANDS = 2", "BAND_STORAGE_TYPE = SAMPLE_INTERLEAVED"},
     std::string("\x01\x51\x02\x52\x03\x53\x04\x54\x05\x55\x06\x56", 12),
     {1, 2, 3, 4, 5, 6}},
    {"line prefix and suffix bytes are dropped",
     {"LINE_PREFIX_BYTES = 2", "LINE_SUFFIX_BYTES = 1"},
     std::string("\xaa\xbb\x01\x02\x03\xcc\xaa\xbb\x04\x05\x06\xcc", 12),
     {1, 2, 3, 4, 5, 6}},
};

class Layouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, ReadTheFirstBand) {
  const LayoutCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 3",
                                       "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"};
  // The added keywords follow the common ones both in the label and in the expected listing, which
  // is printed in label order.
  keywords.insert(keywords.end(), c.keywords.begin(), c.keywords.end());
  dir.write("img.lbl", attached_fixed(keywords, c.data, 64));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.err, listing(keywords)) << c.what;
  expect_picture(r, 2, 3, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Layouts, testing::ValuesIn(kLayoutCases));

struct DetachedCase {
  const char* what;
  std::vector<std::string> file_keywords;
  // The complete pointer line of the label; the file it names must be img.dat, since the test
  // writes the data under that name.
  std::string pointer;
  std::string data;
};

// Positions count from 1. Record 3 of 3-byte records starts after (3 - 1) * 3 = 6 bytes, and byte
// 5 starts after 4; the 0xee bytes fill the space before. FILE_RECORDS times RECORD_BYTES has to
// equal the size of the data, for example 4 * 3 = 12, because a difference adds a warning to
// standard error and the test expects the listing alone.
const DetachedCase kDetachedCases[] = {
    {"fixed-length records, first record",
     {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 3", "FILE_RECORDS = 2"},
     "^IMAGE = \"img.dat\"",
     std::string("\x01\x02\x03\x04\x05\x06", 6)},
    {"fixed-length records, third record",
     {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 3", "FILE_RECORDS = 4"},
     "^IMAGE = (\"img.dat\", 3)",
     std::string("\xee\xee\xee\xee\xee\xee\x01\x02\x03\x04\x05\x06", 12)},
    {"stream file at a byte offset",
     {"RECORD_TYPE = STREAM"},
     "^IMAGE = (\"img.dat\", 5 <BYTES>)",
     std::string("\xee\xee\xee\xee\x01\x02\x03\x04\x05\x06", 10)},
    {"undefined records",
     {"RECORD_TYPE = UNDEFINED"},
     "^IMAGE = \"img.dat\"",
     std::string("\x01\x02\x03\x04\x05\x06", 6)},
    {"unquoted file name",
     {"RECORD_TYPE = UNDEFINED"},
     "^IMAGE = img.dat",
     std::string("\x01\x02\x03\x04\x05\x06", 6)},
};

class DetachedLabels : public testing::TestWithParam<DetachedCase> {};

TEST_P(DetachedLabels, FindTheirData) {
  const DetachedCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3"};
  lines.insert(lines.end(), c.file_keywords.begin(), c.file_keywords.end());
  // The record keywords and the pointer have to come before the IMAGE object, as they describe the
  // file and not the image.
  lines.push_back(c.pointer);
  const std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 3",
                                             "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"};
  lines.emplace_back("OBJECT = IMAGE");
  for (const auto& k : keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  lines.emplace_back("END");
  dir.write("img.lbl", label_lines(lines));
  dir.write("img.dat", c.data);
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.err, listing(keywords)) << c.what;
  expect_picture(r, 2, 3, {1, 2, 3, 4, 5, 6});
}

INSTANTIATE_TEST_SUITE_P(Cases, DetachedLabels, testing::ValuesIn(kDetachedCases));

// A read that stops early is not fatal: the lines already read are kept, the rest stays zero and
// the exit code is 0. The warning about the size comes first, because the file is opened before it
// is read.
TEST(ShortFiles, AFileOneLineShortGivesAZeroLastLine) {
  ScratchDir dir;
  const std::vector<std::string> keywords = {"LINES = 3", "LINE_SAMPLES = 4",
                                             "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"};
  std::string file = attached_fixed(keywords, std::string(12, '\x40'), 4);
  file.resize(file.size() - 4);  // the last line is missing
  dir.write("img.lbl", file);
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.err, listing(keywords) +
                       "RylOpenStream: Warning: file size is not equal to  FILE_RECORDS * "
                       "RECORD_BYTES.\nFile may have been corrupted by network transfer from "
                       "another machine.\n"
                       "RyReadImage: RylReadStream returned error, aborting.\n")
      << "the read failure is told once, after the listing";
  expect_picture(r, 3, 4, {64, 64, 64, 64, 64, 64, 64, 64, 0, 0, 0, 0});
}

// Unlike a file that is too short, a data file that cannot be opened leaves nothing to show, so
// the run ends with code 16 and no picture.
TEST(ShortFiles, AMissingDataFileFailsTheRead) {
  ScratchDir dir;
  dir.write("img.lbl", label_lines({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED",
                                    "^IMAGE = \"absent.dat\"", "OBJECT = IMAGE", "  LINES = 2",
                                    "  LINE_SAMPLES = 3", "  SAMPLE_TYPE = UNSIGNED_INTEGER",
                                    "  SAMPLE_BITS = 8", "END_OBJECT = IMAGE", "END"}));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_NE(r.err.find("ERROR - Read image failed.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Refusals, AnOutOfRangeDimensionStopsBeforeAnyPicture) {
  ScratchDir dir;
  dir.write("img.lbl", attached_fixed({"LINES = 0", "LINE_SAMPLES = 3",
                                       "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"},
                                      std::string(3, '\x01'), 16));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_NE(r.exit_code, 0);
  // A process ended by a signal is reported as 128 plus the signal number, so a code below that
  // means the converter stopped by itself. Which code it is stays open here.
  EXPECT_LT(r.exit_code, 128) << "no crash: " << r.err;
}

// The example is read from the source tree in binary chunks and written to the scratch folder,
// where the converter then runs. Only the size of the picture is checked, not its pixels.
TEST(Demo, TheBundledExampleConverts) {
  ScratchDir dir;
  std::string example;
  const std::string path = std::string(VORNEX_SOURCE_DIR) + "/examples/moon.lbl";
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) example.append(buf, n);
  std::fclose(f);
  dir.write("moon.lbl", example);
  const RunResult r = run_vornex(dir, {"-if", "moon.lbl"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto picture = decode_jpeg(r.out);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 128);
  EXPECT_EQ(picture->height, 128);
}

}  // namespace
}  // namespace vornex::test

namespace vornex::test {
namespace {

struct RefusalCase {
  const char* what;
  std::vector<std::string> keywords;  // besides LINES = 2 and LINE_SAMPLES = 3
  const char* message;
};

// Each of these labels can be read and listed; it is the combination of keywords that the image
// reader does not support. Prefix or suffix bytes are refused with the same message for several
// bands and for previous-pixel data, so two rows share it.
const RefusalCase kRefusalCases[] = {
    {"HFD outside variable-length records",
     {"SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8", "ENCODING_TYPE = \"HFD\""},
     "RyReadImage: HFD compressed images are only supported in variable-length record files."},
    {"line prefix bytes with several bands",
     {"SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8", "BANDS = 2",
      "BAND_STORAGE_TYPE = LINE_INTERLEAVED", "LINE_PREFIX_BYTES = 4"},
     "RyReadImage: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported for multiband or "
     "Previous Pixel compressed images."},
    {"line suffix bytes with previous-pixel data",
     {"SAMPLE_TYPE = MSB_INTEGER", "SAMPLE_BITS = 16", "ENCODING_TYPE = PREVIOUS_PIXEL",
      "LINE_SUFFIX_BYTES = 2"},
     "RyReadImage: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported for multiband or "
     "Previous Pixel compressed images."},
    {"16-bit Clementine data",
     {"SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 16", "ENCODING_TYPE = \"CLEM-JPEG-1\""},
     "RyReadImage: Clementine decompression software does not support 16 SAMPLE_BITS"},
    {"compressed data in several bands",
     {"SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8", "ENCODING_TYPE = \"CLEM-JPEG-1\"",
      "BANDS = 3", "BAND_STORAGE_TYPE = BAND_SEQUENTIAL"},
     "RyReadImage Compressed multi-band images not supported!"},
};

// The parameterised tests are registered under the name Cases/Refusals, so they do not clash with
// the plain tests whose suite is called Refusals.
class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, FailTheReadWithTheirMessage) {
  const RefusalCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 3"};
  keywords.insert(keywords.end(), c.keywords.begin(), c.keywords.end());
  dir.write("img.lbl", attached_fixed(keywords, std::string(12, '\x01'), 64));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 16) << c.what;
  // The reader's own message comes first and the general one of the converter after it, both
  // behind the complete listing.
  EXPECT_EQ(r.err, listing(keywords) + c.message + "\nERROR - Read image failed.\n") << c.what;
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, testing::ValuesIn(kRefusalCases));

TEST(Refusals, UncompressedImagesInVariableLengthRecordsAreRefused) {
  ScratchDir dir;
  const std::vector<std::string> keywords = {"LINES = 1", "LINE_SAMPLES = 2",
                                             "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"};
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = VARIABLE_LENGTH",
                                    "RECORD_BYTES = 100", "^IMAGE = (\"img.dat\", 1)",
                                    "OBJECT = IMAGE"};
  for (const auto& k : keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  lines.emplace_back("END");
  dir.write("img.lbl", label_lines(lines));
  // A single record: its length 2 as a 16-bit little-endian number, then the two samples. The
  // image is refused even though the record is well formed.
  dir.write("img.dat", std::string("\x02\x00\x01\x02", 4));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_EQ(r.err, listing(keywords) +
                       "RyReadImage does not support variable-length record files  except for HFD "
                       "compressed images.\nERROR - Read image failed.\n");
}

}  // namespace
}  // namespace vornex::test

// Short last records and data files beside their labels.
namespace vornex::test {
namespace {

// Two lines of 6000 samples make 12,000 bytes, so that a line spans several 2880-byte records and
// the last record is only partly filled.
const std::vector<std::string> kWideKeywords = {
    "LINES = 2", "LINE_SAMPLES = 6000", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER"};

// The unnamed namespaces of one source file are the same namespace, so this helper, like listing()
// above, can be used in the blocks further down.
std::string detached_label(const std::vector<std::string>& file_keywords,
                           const std::string& pointer, const std::vector<std::string>& keywords) {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3"};
  lines.insert(lines.end(), file_keywords.begin(), file_keywords.end());
  lines.push_back(pointer);
  lines.emplace_back("OBJECT = IMAGE");
  for (const auto& k : keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  lines.emplace_back("END");
  return label_lines(lines);
}

// A linear congruential generator: the same seed gives the same bytes in each run, so a failure
// can be repeated. Unsigned arithmetic wraps at 32 bits, which serves as the modulus.
Bytes seeded_bytes(std::size_t count, unsigned seed) {
  Bytes out(count);
  std::uint32_t state = seed;
  for (auto& b : out) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after a short period.
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return out;
}

const char* const kSizeWarning =
    "RylOpenStream: Warning: file size is not equal to  FILE_RECORDS * RECORD_BYTES.\n"
    "File may have been corrupted by network transfer from another machine.\n";

struct ShortRecordCase {
  const char* what;
  std::size_t file_bytes;  // of the 12,000 image bytes in 2880-byte records
  // This text comes after the size warning, which both rows cause; it is empty when the whole
  // image could be read.
  const char* after_listing;
};

// Four full records hold 11,520 bytes, which leaves 480 for the fifth. The label promises 5 * 2880
// = 14,400 bytes, so both files are shorter than announced and are warned about. Only the second
// one lacks image data, 200 bytes of it.
const ShortRecordCase kShortRecordCases[] = {
    // The last record holds the last 480 image bytes and stops there.
    {"file ends with the image", 12000, ""},
    {"file ends 200 bytes before the image's end", 11800,
     "RyReadImage: RylReadStream returned error, aborting.\n"},
};

class ShortLastRecords : public testing::TestWithParam<ShortRecordCase> {};

TEST_P(ShortLastRecords, GiveEveryByteThatIsThere) {
  const ShortRecordCase& c = GetParam();
  ScratchDir dir;
  const Bytes image = seeded_bytes(12000, 11);
  dir.write("l.lbl", detached_label(
                         {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 2880", "FILE_RECORDS = 5"},
                         "^IMAGE = \"d.img\"", kWideKeywords));
  dir.write("d.img", Bytes(image.begin(), image.begin() + static_cast<long>(c.file_bytes)));
  const RunResult r = run_vornex(dir, {"-if", "l.lbl"});
  EXPECT_EQ(r.err, listing(kWideKeywords) + kSizeWarning + c.after_listing) << c.what;
  Bytes expected = image;
  // With 11,800 bytes in the file, the 280 bytes present in the incomplete last record must still
  // reach the picture, and only the 200 after them are zero. In the other row the range is empty
  // and nothing changes.
  std::fill(expected.begin() + static_cast<long>(c.file_bytes), expected.end(), 0);
  expect_picture(r, 2, 6000, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortLastRecords, testing::ValuesIn(kShortRecordCases));

// A detached label in variable-length records whose END record, of odd length, is the
// last thing in the file, without its pad byte.
TEST(ShortLastRecords, ALabelWhoseEndRecordLacksItsPadByte) {
  ScratchDir dir;
  const std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 8",
                                             "SAMPLE_TYPE = UNSIGNED_INTEGER"};
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED",
                                    "^IMAGE = \"img.dat\"", "OBJECT = IMAGE"};
  for (const auto& k : keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  std::string label = variable_label(lines);  // ends with the record END and its pad
  // This makes sure that the byte removed next is the pad and not part of END: the length 3 in two
  // bytes, the text, then a zero. The literal is split because E is a hexadecimal digit and would
  // otherwise be taken into the escape before it.
  ASSERT_EQ(label.substr(label.size() - 6), std::string("\x03\x00"
                                                        "END\x00",
                                                        6));
  label.pop_back();
  dir.write("img.lbl", label);
  dir.write("img.dat", std::string("\x01\x02\x03\x04\x05\x06", 6));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.err, listing(keywords));
  expect_picture(r, 2, 3, {1, 2, 3, 4, 5, 6});
}

struct BesideCase {
  const char* what;
  const char* pointer;                 // in sub/l.lbl
  std::vector<const char*> elsewhere;  // files of the working folder's own product
  std::vector<const char*> beside;     // files of the label's product, under sub/
  bool from_label_folder;              // which product's data are read
  const char* warning;                 // a stream-layer spelling warning, if any
};

// A file beside the label comes before one in the working folder, even if only the latter has the
// exact spelling of the pointer. The working folder is used when nothing fits beside the label. A
// bare name found in lower case gives no warning, while a name with a folder part does when its
// spelling had to be changed.
const BesideCase kBesideCases[] = {
    {"a bare name found in both folders", "^IMAGE = \"d.img\"", {"d.img"}, {"d.img"}, true, ""},
    {"a bare name only in the working folder", "^IMAGE = \"d.img\"", {"d.img"}, {}, false, ""},
    {"a bare name only beside the label", "^IMAGE = \"d.img\"", {}, {"d.img"}, true, ""},
    {"an upper-case name in lower case beside the label",
     "^IMAGE = \"D.IMG\"",
     {"D.IMG"},
     {"d.img"},
     true,
     ""},
    {"a name with a folder found from both folders",
     "^IMAGE = \"data/d.img\"",
     {"data/d.img"},
     {"data/d.img"},
     true,
     ""},
    {"a name with a folder only from the working folder",
     "^IMAGE = \"data/d.img\"",
     {"data/d.img"},
     {},
     false,
     ""},
    {"a name with a folder in another spelling beside the label",
     "^IMAGE = \"data/D.IMG\"",
     {"data/D.IMG"},
     {"data/d.img"},
     true,
     "RylOpenStream: couldn't open sub/data/D.IMG, but opened sub/data/d.img\n"},
};

class DataBesideTheLabel : public testing::TestWithParam<BesideCase> {};

// A batch run from an archive's top folder: the working folder holds another product
// whose data file has the same name.
TEST_P(DataBesideTheLabel, IsReadBeforeTheWorkingFolders) {
  const BesideCase& c = GetParam();
  ScratchDir dir;
  const std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 8",
                                             "SAMPLE_TYPE = UNSIGNED_INTEGER"};
  dir.write("sub/l.lbl", detached_label({"RECORD_TYPE = UNDEFINED"}, c.pointer, keywords));
  for (const char* name : c.elsewhere) dir.write(name, std::string(6, '\x11'));
  // The fill byte is 0x77 beside the label and 0x11 in the working folder, so the gray of the
  // picture tells which of the two files was read.
  for (const char* name : c.beside) dir.write(std::string("sub/") + name, std::string(6, '\x77'));
  const RunResult r = run_vornex(dir, {"-if", "sub/l.lbl"});
  EXPECT_EQ(r.err, listing(keywords) + c.warning) << c.what;
  expect_picture(r, 2, 3, Bytes(6, c.from_label_folder ? 0x77 : 0x11));
}

INSTANTIATE_TEST_SUITE_P(Cases, DataBesideTheLabel, testing::ValuesIn(kBesideCases));

}  // namespace
}  // namespace vornex::test

// Labels on pipes and FIFOs: a detached label is read once, as from a file; an attached
// label (or a GIF picture) would have to be read a second time for its data, which a pipe
// cannot give, and is refused with a message that says so.
namespace vornex::test {
namespace {

const std::vector<std::string> kPipeKeywords = {"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 8",
                                                "SAMPLE_TYPE = UNSIGNED_INTEGER"};
// Six different levels, so that a lost, doubled or shifted byte would change the picture.
const Bytes kPipePixels = {9, 40, 80, 120, 160, 250};

// Runs vornex on `file` of `dir` given through a pipe on standard input ("pipe") or
// through a FIFO written by another process ("fifo"), with the name vornex is given.
RunResult run_through(const ScratchDir& dir, const std::string& file, const std::string& way,
                      std::string* name) {
  // The shell gets the converter as "$0" and the file as "$1". A pipeline ends with the status of
  // its last command, here the converter under timeout, which stops it if it blocks. In the fifo
  // script the writer runs in the background, because opening a fifo waits for the other side. The
  // converter's status is saved at once, since kill, wait and rm would overwrite it.
  std::string script;
  if (way == "pipe") {
    *name = "/dev/stdin";
    script = "cat \"$1\" | timeout 20 \"$0\" -if /dev/stdin";
  } else {
    *name = "label.fifo";
    // The writer is ended whatever the reader did, so that nothing waits on the FIFO.
    script =
        "mkfifo label.fifo || exit 99\n"
        "cat \"$1\" > label.fifo & writer=$!\n"
        "timeout 20 \"$0\" -if label.fifo; status=$?\n"
        "kill $writer 2>/dev/null; wait $writer 2>/dev/null; rm -f label.fifo; exit $status\n";
  }
  return run_program("/bin/sh", dir, {"-c", script, vornex_binary(), file}, 30);
}

struct PipeCase {
  const char* what;
  std::function<void(const ScratchDir&)> make;  // writes in.lbl and what it points to
  // True when the data are in the same file as the label, which is the case that must be refused
  // on a pipe.
  bool attached;
};

// Two records of 3 bytes match the six pixels exactly, so no size warning disturbs the comparison
// of standard error.
void write_detached_text(const ScratchDir& dir) {
  dir.write("in.lbl",
            detached_label({"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 3", "FILE_RECORDS = 2"},
                           "^IMAGE = \"img.dat\"", kPipeKeywords));
  dir.write("img.dat", kPipePixels);
}

void write_detached_records(const ScratchDir& dir) {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED",
                                    "^IMAGE = \"img.dat\"", "OBJECT = IMAGE"};
  for (const auto& k : kPipeKeywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  dir.write("in.lbl", variable_label(lines));
  dir.write("img.dat", kPipePixels);
}

void write_attached(const ScratchDir& dir) {
  dir.write("in.lbl",
            attached_fixed(kPipeKeywords, std::string(kPipePixels.begin(), kPipePixels.end()), 64));
}

const PipeCase kPipeCases[] = {
    {"detached text label", write_detached_text, false},
    {"detached label in variable-length records", write_detached_records, false},
    {"attached label", write_attached, true},
};

class LabelsOnPipes : public testing::TestWithParam<std::tuple<PipeCase, const char*>> {};

TEST_P(LabelsOnPipes, ReadDetachedLabelsAndRefuseAttachedOnes) {
  const PipeCase& c = std::get<0>(GetParam());
  const std::string way = std::get<1>(GetParam());
  ScratchDir dir;
  c.make(dir);
  std::string name;
  const RunResult r = run_through(dir, "in.lbl", way, &name);
  if (!c.attached) {
    // Exactly what the conversion of the file by its name gives.
    const RunResult by_name = run_vornex(dir, {"-if", "in.lbl"});
    EXPECT_EQ(r.err, by_name.err) << c.what << " on a " << way;
    EXPECT_EQ(r.err, listing(kPipeKeywords)) << c.what << " on a " << way;
    expect_picture(r, 2, 3, kPipePixels);
    return;
  }
  EXPECT_EQ(r.exit_code, 16) << c.what << " on a " << way;
  // The listing is complete, so the label itself was read from the pipe. The refusal comes when
  // the image data are wanted, and it names the path that was given, which is why run_through()
  // hands it back.
  EXPECT_EQ(r.err, listing(kPipeKeywords) + "RyGetFileKeywords: " + name +
                       " is a pipe, and the data of its label are in it too: a pipe can be read "
                       "only once, so a label attached to its data cannot be read from a pipe (a "
                       "detached label can).\nERROR - Read image failed.\n")
      << c.what << " on a " << way;
  EXPECT_EQ(r.out, "");
}

// Three kinds of label in two ways make six tests.
INSTANTIATE_TEST_SUITE_P(Cases, LabelsOnPipes,
                         testing::Combine(testing::ValuesIn(kPipeCases),
                                          testing::Values("pipe", "fifo")));

TEST(LabelsOnPipes, AGifPictureIsRefused) {
  ScratchDir dir;
  GifFile gif;
  gif.width = 2;
  gif.height = 2;
  gif.global_table = gif_color_table(4);
  GifImage image;
  image.width = 2;
  image.height = 2;
  // Two bits are enough for the four colours of the table, and the indices 0 to 3 use each of them
  // once.
  image.min_code_size = 2;
  image.indices = {0, 1, 2, 3};
  gif.images.push_back(image);
  dir.write("in.gif", encode_gif(gif));
  std::string name;
  const RunResult r = run_through(dir, "in.gif", "pipe", &name);
  EXPECT_EQ(r.exit_code, 16);
  // Only the start of the message is searched for, with the newline before it to show that it
  // begins a line. What is printed earlier for a GIF picture is left open.
  EXPECT_NE(r.err.find("\nRyGetFileKeywords: /dev/stdin is a pipe, and the data of its label "
                       "are in it too"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace vornex::test

// Lines too large for the plan's 32-bit sizes: the message names the size and its limit.
// (The image as a whole may exceed them: its lines are read one at a time.)
namespace vornex::test {
namespace {

struct TooLargeCase {
  const char* what;
  std::vector<std::string> keywords;
  const char* message;
};

// In the first row each keyword fits into 32 bits by itself, but 2147483600 prefix bytes and 100
// samples add up to 2147483700, which is 53 above the largest signed 32-bit value. The sum must
// therefore be checked, not just its parts. The second row fails on a single keyword, and the
// message gives that keyword's name instead of a size.
const TooLargeCase kTooLargeCases[] = {
    {"a line of 2,147,483,700 bytes",
     {"LINES = 2", "LINE_SAMPLES = 100", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER",
      "LINE_PREFIX_BYTES = 2147483600"},
     "RylCreateSDT: image data of 2147483700 bytes exceeds the limit of 2147483647 bytes."},
    // A keyword out of range by itself is still named.
    {"a negative line prefix",
     {"LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER",
      "LINE_PREFIX_BYTES = -5"},
     "RylCreateSDT: LINE_PREFIX_BYTES keyword value -5 is out of range."},
};

class TooLarge : public testing::TestWithParam<TooLargeCase> {};

TEST_P(TooLarge, NamesWhatIsTooLarge) {
  const TooLargeCase& c = GetParam();
  ScratchDir dir;
  // Six bytes of data are enough, because the sizes are judged from the keywords and the read ends
  // before the lines are fetched.
  dir.write("img.lbl", attached_fixed(c.keywords, std::string(6, '\x01'), 64));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 16) << c.what;
  // Three messages follow the listing, from the inside out: the cause, the image reader that gave
  // up because of it, and the converter's own line for code 16.
  EXPECT_EQ(r.err, listing(c.keywords) + c.message +
                       "\nRyReadImage: CreateSDT returned error.\nERROR - Read image failed.\n")
      << c.what;
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, TooLarge, testing::ValuesIn(kTooLargeCases));

}  // namespace
}  // namespace vornex::test
