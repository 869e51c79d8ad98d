// --max-size through the binary: the shape and means of the scaled picture, its place after
// the reduction to 8 bits, pictures beyond the JPEG library's limit, and bad values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Callers pass lines * samples * bits / 8 bytes of data, row by row, with 16-bit samples high byte
// first; 512 is the record length.
std::string image_file(int lines, int samples, int bits, const std::string& data) {
  return attached_fixed(
      {"LINES = " + std::to_string(lines), "LINE_SAMPLES = " + std::to_string(samples),
       "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER", "SAMPLE_BITS = " + std::to_string(bits)},
      data, 512);
}

// Compares byte for byte with the expected samples encoded by the test support. A failed ASSERT
// leaves only this helper, not the calling test.
void expect_picture(const RunResult& r, int lines, int samples, const Bytes& expected) {
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out, encode_gray_jpeg(lines, samples, expected)) << "the JPEG differs";
}

// Bringing the longer side from 6 to 3 makes blocks of 2 by 2. The first holds 0, 1, 1, 1 with
// mean 0.75, so 1; the fifth holds 30, 40, 30, 41 with mean 35.25, so 35.
TEST(MaxSize, EightBitBlocksBecomeTheirRoundedMeans) {
  ScratchDir dir;
  const std::string data = {0,  1,  2,  3,  4,   5,   //
                            1,  1,  3,  3,  9,   9,   //
                            10, 20, 30, 40, 50,  60,  //
                            10, 20, 30, 41, 100, 110};
  dir.write("img.lbl", image_file(4, 6, 8, data));
  const RunResult plain = run_vornex(dir, {"-if", "img.lbl"});
  const RunResult r = run_vornex(dir, {"-if", "img.lbl", "--max-size", "3"});
  EXPECT_EQ(r.err, plain.err);
  expect_picture(r, 2, 3, {1, 3, 7, 15, 35, 80});
}

TEST(MaxSize, SixteenBitSamplesAreReducedFirstThenAveraged) {
  ScratchDir dir;
  std::string data;
  for (std::uint16_t v : {0, 1, 1, 1}) put_be16(data, v);  // reduced: 0, 128, 128, 128
  dir.write("img.lbl", image_file(2, 2, 16, data));
  // (0 + 3 * 128) / 4 = 96. Averaging the 16-bit samples first would leave a single value to
  // reduce.
  expect_picture(run_vornex(dir, {"-if", "img.lbl", "--max-size", "1"}), 1, 1, {96});
}

TEST(MaxSize, LetsAPictureWiderThanTheJpegLimitConvert) {
  ScratchDir dir;
  std::string data(70000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i < 35000 ? 20 : 200);
  dir.write("wide.lbl", image_file(1, 70000, 8, data));
  EXPECT_EQ(run_vornex(dir, {"-if", "wide.lbl"}).exit_code, 26);  // beyond what a JPEG holds
  // Each block spans 70000 / 4 = 17500 samples, so the step at 35000 falls on a block edge and no
  // mean mixes 20 with 200. The single line stays one line.
  expect_picture(run_vornex(dir, {"-if", "wide.lbl", "--max-size", "4"}), 1, 4, {20, 20, 200, 200});
}

TEST(MaxSize, RefusesValuesThatAreNotAWholeNumberOfSamples) {
  ScratchDir dir;
  dir.write("img.lbl", image_file(1, 3, 8, "abc"));
  // "3x" must fail as a whole rather than be read as 3, and an empty value counts as a bad one,
  // not a missing one.
  for (const char* bad : {"0", "-3", "x", "3x", ""}) {
    const RunResult r = run_vornex(dir, {"-if", "img.lbl", "--max-size", bad});
    EXPECT_EQ(r.exit_code, 20) << bad;
    EXPECT_EQ(r.err, std::string("Command line option \"--max-size\" needs a whole number of "
                                 "samples from 1 to 1000000000, not \"") +
                         bad + "\"\n");
    EXPECT_EQ(r.out, "");
  }
  const RunResult missing = run_vornex(dir, {"-if", "img.lbl", "--max-size"});
  EXPECT_EQ(missing.exit_code, 20);
  EXPECT_EQ(missing.err, "Command line option \"--max-size\" must be followed by N\n");
}

}  // namespace
}  // namespace vornex::test
