// Uncompressed images end to end: number formats, reductions to 8 bits, bands, line
// prefixes and suffixes, record organisations and detached labels, through the real binary.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

// The listing the converter writes for an IMAGE object with these "NAME = VALUE" keywords.
std::string listing(const std::vector<std::string>& keywords, const char* cls = "IMAGE") {
  std::string out = kPreamble + "\nOBJECT = " + cls + "\n";
  for (const auto& k : keywords) {
    const auto eq = k.find(" = ");
    out += "   " + k.substr(0, eq) + " = " + k.substr(eq + 3, 30) + "\n";
  }
  return out + "\n\n";
}

using Bytes = std::vector<std::uint8_t>;

void expect_picture(const RunResult& r, int lines, int samples, const Bytes& expected) {
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out, encode_gray_jpeg(lines, samples, expected)) << "the JPEG differs";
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
  Bytes expected;
};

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
std::string vax_f(const std::vector<float>& v) {
  std::string s;
  for (auto x : v) put_vax_f(s, x);
  return s;
}

const SampleCase kSampleCases[] = {
    {"8-bit samples as they stand", "MSB_UNSIGNED_INTEGER", 8,
     std::string("\x00\x10\x80\xff\x7f\x01", 6), {0x00, 0x10, 0x80, 0xff, 0x7f, 0x01}},
    {"8-bit signed type is still passed through", "MSB_INTEGER", 8,
     std::string("\x05\x06\x07\x08\x09\x0a", 6), {5, 6, 7, 8, 9, 10}},
    {"16-bit all equal give 0", "MSB_UNSIGNED_INTEGER", 16, be16s({500, 500, 500, 500, 500, 500}),
     {0, 0, 0, 0, 0, 0}},
    {"16-bit 0 and 1 give 0 and 128", "MSB_UNSIGNED_INTEGER", 16, be16s({0, 1, 0, 1, 1, 0}),
     {0, 128, 0, 128, 128, 0}},
    {"16-bit 100..1099", "MSB_INTEGER", 16, be16s({100, 1099, 600, 100, 1099, 600}),
     {0, 255, 128, 0, 255, 128}},
    {"16-bit LSB integers", "LSB_INTEGER", 16, le16s({100, 1099, 600, 100, 1099, 600}),
     {0, 255, 128, 0, 255, 128}},
    {"16-bit unsigned above 32767", "MSB_UNSIGNED_INTEGER", 16,
     be16s({0, 65535, 32768, 40000, 0, 1}), {0, 255, 128, 156, 0, 0}},
    {"16-bit unsigned all above 32767 keep their contrast", "MSB_UNSIGNED_INTEGER", 16,
     be16s({40000, 40001, 40000, 40001, 40001, 40000}), {0, 128, 0, 128, 128, 0}},
    {"16-bit signed with negatives", "MSB_INTEGER", 16, be16s({0xFFFF, 0, 1, 0xFFFF, 0, 1}),
     {0, 85, 170, 0, 85, 170}},
    {"32-bit reals all 2.5 give 0", "IEEE_REAL", 32, ieee_be({2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f}),
     {0, 0, 0, 0, 0, 0}},
    {"32-bit IEEE reals", "IEEE_REAL", 32, ieee_be({0.0f, 1.0f, 2.0f, 3.0f, 1.5f, 0.5f}),
     {0, 85, 170, 255, 127, 42}},
    {"32-bit PC reals", "PC_REAL", 32, ieee_le({0.0f, 1.0f, 2.0f, 3.0f, 1.5f, 0.5f}),
     {0, 85, 170, 255, 127, 42}},
    {"32-bit VAX F reals", "VAX_REAL", 32, vax_f({0.0f, 1.0f, 2.0f, 3.0f, 1.5f, 0.5f}),
     {0, 85, 170, 255, 127, 42}},
    {"all-negative reals keep a maximum of 0", "IEEE_REAL", 32,
     ieee_be({-4.0f, -2.0f, -4.0f, -2.0f, -3.0f, -1.0f}), {0, 127, 0, 127, 63, 191}},
    {"maximum at a lost epsilon gives 255", "IEEE_REAL", 32,
     ieee_be({0.0f, 64.0f, 32.0f, 64.0f, 0.0f, 16.0f}), {0, 255, 128, 255, 0, 64}},
    {"32-bit integers by the exact linear map", "MSB_INTEGER", 32,
     be32s({0, 100, 200, 300, 150, 0}), {0, 85, 170, 255, 127, 0}},
    {"32-bit unsigned integers", "MSB_UNSIGNED_INTEGER", 32,
     be32s({0xFFFFFFFFu, 0, 0x80000000u, 0, 0, 0}), {255, 0, 128, 0, 0, 0}},
    // The remaining rows of the plan table, and aliases of each stored type.
    {"8-bit LSB integers are copied", "LSB_INTEGER", 8, std::string("\x01\x02\x03\x04\x05\x06", 6),
     {1, 2, 3, 4, 5, 6}},
    {"32-bit LSB integers are copied", "PC_INTEGER", 32,
     [] {
       std::string s;
       for (std::uint32_t v : {0u, 100u, 200u, 300u, 150u, 0u}) put_le32(s, v);
       return s;
     }(),
     {0, 85, 170, 255, 127, 0}},
    {"8-bit LSB unsigned", "LSB_UNSIGNED_INTEGER", 8, std::string("\x09\x08\x07\x06\x05\x04", 6),
     {9, 8, 7, 6, 5, 4}},
    {"16-bit LSB unsigned alias", "VAX_UNSIGNED_INTEGER", 16, le16s({0, 1, 0, 1, 1, 0}),
     {0, 128, 0, 128, 128, 0}},
    {"32-bit LSB unsigned", "LSB_UNSIGNED_INTEGER", 32,
     [] {
       std::string s;
       for (std::uint32_t v : {0xFFFFFFFFu, 0u, 0x80000000u, 0u, 0u, 0u}) put_le32(s, v);
       return s;
     }(),
     {255, 0, 128, 0, 0, 0}},
    {"16-bit MSB alias SUN_INTEGER", "SUN_INTEGER", 16, be16s({100, 1099, 600, 100, 1099, 600}),
     {0, 255, 128, 0, 255, 128}},
    {"16-bit unsigned alias", "UNSIGNED_INTEGER", 16, be16s({0, 1, 0, 1, 1, 0}),
     {0, 128, 0, 128, 128, 0}},
    {"16-bit LSB alias VAX_INTEGER", "VAX_INTEGER", 16, le16s({100, 1099, 600, 100, 1099, 600}),
     {0, 255, 128, 0, 255, 128}},
    {"32-bit IEEE alias REAL", "REAL", 32, ieee_be({0.0f, 1.0f, 2.0f, 3.0f, 1.5f, 0.5f}),
     {0, 85, 170, 255, 127, 42}},
    {"a type without a conversion row is copied", "CHARACTER", 8,
     std::string("\x41\x42\x43\x44\x45\x46", 6), {0x41, 0x42, 0x43, 0x44, 0x45, 0x46}},
};

class SampleFormats : public testing::TestWithParam<SampleCase> {};

TEST_P(SampleFormats, ReduceToTheExpectedBytes) {
  const SampleCase& c = GetParam();
  ScratchDir dir;
  const std::vector<std::string> keywords = {
      "LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_TYPE = " + std::string(c.sample_type),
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
    {"MSB_INTEGER", 24},       {"MSB_INTEGER", 64},          {"LSB_INTEGER", 40},
    {"LSB_INTEGER", 64},       {"MSB_UNSIGNED_INTEGER", 48}, {"LSB_UNSIGNED_INTEGER", 64},
    {"IEEE_REAL", 64},         {"IEEE_REAL", 80},            {"VAX_REAL", 64},
    {"VAX_REAL", 128},         {"VAXG_REAL", 64},            {"PC_REAL", 64},
};

class WideSamples : public testing::TestWithParam<WideCase> {};

TEST_P(WideSamples, AreReadThenRefused) {
  const WideCase& c = GetParam();
  ScratchDir dir;
  const std::vector<std::string> keywords = {
      "LINES = 2", "LINE_SAMPLES = 3", "SAMPLE_TYPE = " + std::string(c.sample_type),
      "SAMPLE_BITS = " + std::to_string(c.sample_bits)};
  dir.write("img.lbl", attached_fixed(keywords, std::string(6 * c.sample_bits / 8, '\x40'), 64));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 8) << c.sample_type << " " << c.sample_bits;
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

const LayoutCase kLayoutCases[] = {
    {"band sequential reads the first plane",
     {"BANDS = 2", "BAND_STORAGE_TYPE = BAND_SEQUENTIAL"},
     std::string("\x01\x02\x03\x04\x05\x06\x51\x52\x53\x54\x55\x56", 12), {1, 2, 3, 4, 5, 6}},
    {"line interleaved reads the first part of each line",
     {"BANDS = 2", "BAND_STORAGE_TYPE = LINE_INTERLEAVED"},
     std::string("\x01\x02\x03\x51\x52\x53\x04\x05\x06\x54\x55\x56", 12), {1, 2, 3, 4, 5, 6}},
    {"sample interleaved reads every first sample",
     {"BANDS = 2", "BAND_STORAGE_TYPE = SAMPLE_INTERLEAVED"},
     std::string("\x01\x51\x02\x52\x03\x53\x04\x54\x05\x55\x06\x56", 12), {1, 2, 3, 4, 5, 6}},
    {"line prefix and suffix bytes are dropped",
     {"LINE_PREFIX_BYTES = 2", "LINE_SUFFIX_BYTES = 1"},
     std::string("\xaa\xbb\x01\x02\x03\xcc\xaa\xbb\x04\x05\x06\xcc", 12), {1, 2, 3, 4, 5, 6}},
};

class Layouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, ReadTheFirstBand) {
  const LayoutCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 3",
                                       "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"};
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
  std::string pointer;
  std::string data;
};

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

TEST(ShortFiles, AMissingDataFileFailsTheRead) {
  ScratchDir dir;
  dir.write("img.lbl",
            label_lines({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED", "^IMAGE = \"absent.dat\"", "OBJECT = IMAGE",
                         "  LINES = 2", "  LINE_SAMPLES = 3", "  SAMPLE_TYPE = UNSIGNED_INTEGER",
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
  EXPECT_LT(r.exit_code, 128) << "no crash: " << r.err;
}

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

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, FailTheReadWithTheirMessage) {
  const RefusalCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 3"};
  keywords.insert(keywords.end(), c.keywords.begin(), c.keywords.end());
  dir.write("img.lbl", attached_fixed(keywords, std::string(12, '\x01'), 64));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 16) << c.what;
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
  dir.write("img.dat", std::string("\x02\x00\x01\x02", 4));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_EQ(r.err, listing(keywords) +
                       "RyReadImage does not support variable-length record files  except for HFD "
                       "compressed images.\nERROR - Read image failed.\n");
}

}  // namespace
}  // namespace vornex::test
