// The sample files of make demo: the generator writes every one of them, and the real
// binary turns each into a JPEG of the moon that moon.lbl holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/simd_cap.h"

namespace vornex::test {
namespace {

constexpr int kSize = 128;

enum class Expect {
  kSameJpeg,   // 8-bit samples come back unchanged: the JPEG equals that of the moon
  kStretched,  // wider samples are mapped from their minimum to their maximum
  kLossy,      // a lossy coding: close to the moon
};

struct ExampleCase {
  const char* file;
  Expect expect;
};

constexpr ExampleCase kExamples[] = {
    {"moon.lbl", Expect::kSameJpeg},    {"moon16.lbl", Expect::kStretched},
    {"moonf.lbl", Expect::kStretched},  {"moonhfd.lbl", Expect::kSameJpeg},
    {"moonpp.lbl", Expect::kStretched}, {"moonclem.lbl", Expect::kLossy},
    {"moongif.gif", Expect::kSameJpeg}, {"mooncam.imq", Expect::kSameJpeg},
};

std::string source_file(const std::string& relative) {
  const std::string path = std::string(VORNEX_SOURCE_DIR) + "/" + relative;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::string bytes;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// The moon's pixels: the last kSize x kSize bytes of moon.lbl.
std::vector<std::uint8_t> moon_pixels(const std::string& moon_file) {
  const std::size_t n = std::size_t{kSize} * kSize;
  if (moon_file.size() < n) return {};
  return std::vector<std::uint8_t>(moon_file.end() - static_cast<std::ptrdiff_t>(n),
                                   moon_file.end());
}

struct Difference {
  int largest = 0;
  double mean = 0.0;
};

Difference compare(const GrayImage& a, const GrayImage& b) {
  Difference d;
  long long sum = 0;
  for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    const int e = std::abs(int{a.pixels[i]} - int{b.pixels[i]});
    d.largest = std::max(d.largest, e);
    sum += e;
  }
  d.mean = a.pixels.empty() ? 0.0 : static_cast<double>(sum) / static_cast<double>(a.pixels.size());
  return d;
}

// Generates the samples once per suite into a scratch folder beside a copy of moon.lbl.
class ExampleFiles : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    moon_file_ = new std::string(source_file("examples/moon.lbl"));
    dir_->write("moon.lbl", *moon_file_);
    const std::string command =
        std::string("'") + VORNEX_MAKE_EXAMPLES + "' '" + dir_->path() + "'";
    status_ = std::system(command.c_str());
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete moon_file_;
    dir_ = nullptr;
    moon_file_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(status_, 0) << "the generator failed";
    moon_ = moon_pixels(*moon_file_);
    ASSERT_EQ(moon_.size(), std::size_t{kSize} * kSize) << "examples/moon.lbl";
  }

  static ScratchDir* dir_;
  static std::string* moon_file_;
  static int status_;
  std::vector<std::uint8_t> moon_;
};

ScratchDir* ExampleFiles::dir_ = nullptr;
std::string* ExampleFiles::moon_file_ = nullptr;
int ExampleFiles::status_ = -1;

TEST_F(ExampleFiles, TheListNamesEverySampleInOrder) {
  std::istringstream list(dir_->read("examples.list"));
  std::vector<std::string> names;
  for (std::string line; std::getline(list, line);) names.push_back(line);
  std::vector<std::string> expected;
  for (const ExampleCase& c : kExamples) expected.emplace_back(c.file);
  EXPECT_EQ(names, expected);
}

class ExampleConversion : public ExampleFiles, public testing::WithParamInterface<ExampleCase> {};

TEST_P(ExampleConversion, GivesTheMoon) {
  const ExampleCase& c = GetParam();
  const RunResult r = run_vornex(*dir_, {"-if", c.file});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto picture = decode_jpeg(r.out);
  ASSERT_TRUE(picture.has_value());
  ASSERT_EQ(picture->width, kSize);
  ASSERT_EQ(picture->height, kSize);

  const std::string moon_jpeg = encode_gray_jpeg(kSize, kSize, moon_);
  switch (c.expect) {
    case Expect::kSameJpeg:
      EXPECT_TRUE(r.out == moon_jpeg) << "the JPEG differs from the moon's";
      break;
    case Expect::kStretched: {
      const auto [lo, hi] = std::minmax_element(moon_.begin(), moon_.end());
      std::vector<std::uint8_t> stretched;
      for (std::uint8_t p : moon_) {
        stretched.push_back(static_cast<std::uint8_t>((p - *lo) * 255 / (*hi - *lo)));
      }
      const auto reference = decode_jpeg(encode_gray_jpeg(kSize, kSize, stretched));
      ASSERT_TRUE(reference.has_value());
      // The reduction's own rounding moves a sample by about one step, which the JPEG
      // coding can magnify at the crater rims; on average the pictures agree.
      const Difference d = compare(*picture, *reference);
      EXPECT_LE(d.largest, 16);
      EXPECT_LE(d.mean, 1.0);
      break;
    }
    case Expect::kLossy: {
      const auto reference = decode_jpeg(moon_jpeg);
      ASSERT_TRUE(reference.has_value());
      const Difference d = compare(*picture, *reference);
      EXPECT_LE(d.largest, 48);
      EXPECT_LE(d.mean, 2.0);
      break;
    }
  }
  if (std::string(c.file) == "mooncam.imq") {
    EXPECT_TRUE(dir_->exists("mooncam.tmp")) << "the camera file is decompressed beside it";
  }
}

// The fast kernels capped at each level, the portable forms alone first: the same exit
// code, texts and JPEG, and the same decompressed camera file, as with every form the
// processor has.
TEST_P(ExampleConversion, GivesTheSameBytesWithEveryKernelLevel) {
  const ExampleCase& c = GetParam();
  const std::string camera_file = "mooncam.tmp";
  const bool camera = std::string(c.file) == "mooncam.imq";
  const RunResult best = run_vornex(*dir_, {"-if", c.file});
  ASSERT_EQ(best.exit_code, 0) << best.err;
  const std::string best_camera = camera ? dir_->read(camera_file) : std::string();
  for (const std::string& level : supported_simd_levels()) {
    const SimdCap cap(level);
    const RunResult r = run_vornex(*dir_, {"-if", c.file});
    EXPECT_EQ(r.exit_code, best.exit_code) << level;
    EXPECT_EQ(r.err, best.err) << level;
    EXPECT_TRUE(r.out == best.out) << "the JPEG differs with VORNEX_SIMD=" << level;
    if (camera) {
      EXPECT_TRUE(dir_->read(camera_file) == best_camera)
          << "the decompressed file differs with VORNEX_SIMD=" << level;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, ExampleConversion, testing::ValuesIn(kExamples),
                         [](const testing::TestParamInfo<ExampleCase>& i) {
                           std::string name = i.param.file;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
}  // namespace vornex::test
