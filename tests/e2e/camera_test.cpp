// Camera-compressed input through the real binary: detection, the decompressed file left
// in the working folder, its conversion, and the refusals of unusable names.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/camera_encoder.h"
#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

std::string listing(int width, int lines) {
  return kPreamble + "\nOBJECT = IMAGE\n   LINES = " + std::to_string(lines) +
         "\n   LINE_SAMPLES = " + std::to_string(width) +
         "\n   SAMPLE_TYPE = UNSIGNED_INTEGER\n   SAMPLE_BITS = 8\n   LINES = 7\n\n\n";
}

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// An uncompressed camera file of `count` fragments of 16 lines; returns its pixels.
std::string uncompressed_file(int width, int count, std::vector<std::uint8_t>& pixels) {
  std::vector<CameraFragment> frags;
  for (int i = 0; i < count; ++i) {
    CameraFragment f;
    f.number = i;
    f.width = width;
    f.fragment_lines = 16;
    f.image_lines = 16 * count;
    f.data = noise(static_cast<std::size_t>(width) * 16, static_cast<unsigned>(i + 1));
    f.last = i + 1 == count;
    pixels.insert(pixels.end(), f.data.begin(), f.data.end());
    frags.push_back(f);
  }
  return camera_file(camera_label(default_camera_label_lines(width, 16 * count)), frags);
}

TEST(CameraInput, MinusMDecompressesIntoTheWorkingFolderAndConverts) {
  ScratchDir dir;
  std::vector<std::uint8_t> pixels;
  dir.write("ab123.img", uncompressed_file(32, 3, pixels));
  const RunResult r = run_vornex(dir, {"-m", "-if", "ab123.img"});
  EXPECT_EQ(r.err, listing(32, 48));
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, encode_gray_jpeg(48, 32, pixels));
  ASSERT_TRUE(dir.exists("ab123.tmp"));
  const auto expected_label =
      expected_camera_label(default_camera_label_lines(32, 48), 32, 48, "ab123.tmp");
  EXPECT_EQ(dir.read("ab123.tmp"), expected_label + std::string(pixels.begin(), pixels.end()));
}

TEST(CameraInput, ImqNameWithTheSpacecraftIsDetectedAndWrittenHereNotBesideIt) {
  ScratchDir dir;
  std::vector<std::uint8_t> pixels;
  dir.write("raw/ab123.imq", uncompressed_file(48, 2, pixels));
  const RunResult r = run_vornex(dir, {"-if", "raw/ab123.imq"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(32, 48, pixels));
  EXPECT_TRUE(dir.exists("ab123.tmp"));
  EXPECT_FALSE(dir.exists("raw/ab123.tmp"));
}

TEST(CameraInput, PredictiveFilesDecodeAcrossSynchronisationLines) {
  ScratchDir dir;
  const int width = 32;
  const int lines = 272;
  std::mt19937 rng(7);
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> above(width);
  for (int y = 0; y < lines; ++y) {
    std::uint8_t sum = 0;
    for (int x = 0; x < width; ++x) {
      std::uint8_t p = static_cast<std::uint8_t>(rng());
      if (y % 128 != 0) {
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(rng() % 5 - 2));
        p = static_cast<std::uint8_t>(sum + above[static_cast<std::size_t>(x)]);
      }
      pixels.push_back(p);
      above[static_cast<std::size_t>(x)] = p;
    }
  }
  const auto stream = encode_predictive(pixels, width, lines, 3, 0);
  CameraFragment f;
  f.width = width;
  f.image_lines = lines;
  f.fragment_lines = 16;
  f.predictive_mode = 3;
  f.code_table = 0;
  f.data = stream;
  f.last = true;
  dir.write("pr001.imq", camera_file(camera_label(default_camera_label_lines(width, lines)), {f}));
  const RunResult r = run_vornex(dir, {"-if", "pr001.imq"});
  EXPECT_EQ(r.err, listing(width, lines));
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, encode_gray_jpeg(lines, width, pixels));
}

TEST(CameraInput, ImqWithoutTheSpacecraftIsAnOrdinaryLabel) {
  ScratchDir dir;
  dir.write("plain.imq",
            attached_fixed({"LINES = 1", "LINE_SAMPLES = 2", "SAMPLE_TYPE = UNSIGNED_INTEGER",
                            "SAMPLE_BITS = 8"},
                           std::string("\x11\x22", 2), 32));
  const RunResult r = run_vornex(dir, {"-if", "plain.imq"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(1, 2, {0x11, 0x22}));
  EXPECT_FALSE(dir.exists("plain.tmp"));
}

TEST(CameraInput, MissingFragmentsArePaddedAndTold) {
  ScratchDir dir;
  std::vector<CameraFragment> frags;
  std::vector<std::uint8_t> pixels;
  for (int n : {0, 2}) {
    CameraFragment f;
    f.number = n;
    f.width = 512;
    f.fragment_lines = 16;
    f.image_lines = 512;
    f.data = noise(512 * 16, static_cast<unsigned>(n + 3));
    f.last = n == 2;
    frags.push_back(f);
  }
  pixels.insert(pixels.end(), frags[0].data.begin(), frags[0].data.end());
  pixels.resize(pixels.size() + 512 * 480, 0);  // one padding block of 512 x 480
  pixels.insert(pixels.end(), frags[1].data.begin(), frags[1].data.end());
  dir.write("gap01.imq", camera_file(camera_label(default_camera_label_lines(512, 512)), frags));
  const RunResult r = run_vornex(dir, {"-if", "gap01.imq"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.rfind("padding 1 frags\n", 0), 0u) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(512, 512, pixels));
}

// Headers that claim more lines than a JPEG can hold (16-pixel lines here, so that the
// 65500 lines that can be converted stay small): the decompressed file stops at those
// lines, says so, and the picture is converted.
struct ClaimCase {
  const char* what;
  std::vector<CameraFragment> (*fragments)();
  const char* padding;  // the padding message, if any
};

CameraFragment claiming(int number, int fragment_lines, unsigned seed) {
  CameraFragment f;
  f.number = number;
  f.width = 16;
  f.fragment_lines = fragment_lines;
  f.image_lines = 0xFFFF * 16;
  f.data = noise(256, seed);
  return f;
}

const ClaimCase kClaims[] = {
    {"one short uncompressed fragment of every line",
     [] {
       CameraFragment f = claiming(0, 0xFFFF * 16, 1);
       f.last = true;
       return std::vector<CameraFragment>{f};
     },
     ""},
    {"a gap in the fragment numbers",
     [] {
       CameraFragment late = claiming(60000, 16, 2);
       late.last = true;
       return std::vector<CameraFragment>{claiming(0, 16, 1), late};
     },
     "padding 5 frags\n"},
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.what; }

class CameraClaims : public testing::TestWithParam<ClaimCase> {};

TEST_P(CameraClaims, StopAtTheLinesAJpegHolds) {
  const ClaimCase& c = GetParam();
  ScratchDir dir;
  const std::vector<CameraFragment> frags = c.fragments();
  dir.write("huge1.imq",
            camera_file(camera_label(default_camera_label_lines(16, 0xFFFF * 16)), frags));
  const RunResult r = run_vornex(dir, {"-if", "huge1.imq"});
  EXPECT_EQ(r.err, std::string(c.padding) +
                       "read_zan: image cut at 65500 lines, the most that can be converted, "
                       "error 1034\n" +
                       listing(16, 65500))
      << c.what;
  ASSERT_EQ(r.exit_code, 0) << c.what;
  std::vector<std::uint8_t> pixels(frags[0].data);
  pixels.resize(16 * 65500, 0);
  EXPECT_EQ(r.out, encode_gray_jpeg(65500, 16, pixels)) << c.what;
  const std::string tmp = dir.read("huge1.tmp");
  EXPECT_EQ(tmp.size(), 2048u + 16 * 65500) << c.what;
  EXPECT_EQ(tmp.substr(0, 2048),
            expected_camera_label(default_camera_label_lines(16, 0xFFFF * 16), 16, 65500,
                                  "huge1.tmp"))
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraClaims, testing::ValuesIn(kClaims));

struct RefusalCase {
  const char* what;
  std::vector<std::string> args;
  int exit_code;
  const char* err;
};

const RefusalCase kRefusals[] = {
    {"an unopenable .IMQ input", {"-if", "absent.IMQ"}, 9, "vornex could not open absent.IMQ\n"},
    {"a name beginning with a dot", {"-m", "-if", ".hidden"}, 10, "ERROR - Invalid file id"},
    {"a directory's dot does not count", {"-m", "-if", "dir.d/.x"}, 10, "ERROR - Invalid file id"},
    {"the temporary file would be the input",
     {"-m", "-if", "abc.tmp"},
     10,
     "ERROR - The decompressed file abc.tmp would replace the input file\n"},
};

class CameraRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(CameraRefusals, StopWithTheirCode) {
  const RefusalCase& c = GetParam();
  ScratchDir dir;
  dir.write("abc.tmp", "precious");
  const RunResult r = run_vornex(dir, c.args);
  EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
  EXPECT_EQ(r.err, c.err) << c.what;
  EXPECT_EQ(dir.read("abc.tmp"), "precious") << "the input is never removed";
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraRefusals, testing::ValuesIn(kRefusals));

}  // namespace
}  // namespace vornex::test
