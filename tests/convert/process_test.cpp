// Feeding stored bytes through plans: every split of the input gives the same image, the
// plan's end is reported by the call that completes it, and the engine keeps up speed.
#include <chrono>
#include <random>
#include <string>

#include "convert_test_util.h"
#include "support/plans.h"

namespace {

using convert_test::Bytes;
using convert_test::image_label;
using convert_test::parse_object;
using convert_test::run_plan;
using vornex::test::plan_of;

struct SplitCase {
  const char* name;
  const char* sample_type;
  int bits;
  int lines;
  int samples;
  const char* extra;
};

const SplitCase kSplitCases[] = {
    {"msb16", "MSB_INTEGER", 16, 3, 4, ""},
    {"msb16_prefix_suffix", "MSB_INTEGER", 16, 3, 4,
     "  LINE_PREFIX_BYTES = 3\r\n  LINE_SUFFIX_BYTES = 2\r\n"},
    {"lsb16_prefix_copy", "LSB_INTEGER", 16, 3, 4, "  LINE_PREFIX_BYTES = 5\r\n"},
    {"vaxh", "VAX_REAL", 128, 2, 3, ""},
    {"ieee32_suffix", "IEEE_REAL", 32, 2, 5, "  LINE_SUFFIX_BYTES = 7\r\n"},
    {"msb24", "MSB_INTEGER", 24, 2, 3, ""},
    {"pc80", "PC_REAL", 80, 2, 2, ""},
};

class SplitItems : public testing::TestWithParam<SplitCase> {
 protected:
  void SetUp() override {
    vornex::reset_conversion_state();
    const SplitCase& c = GetParam();
    image_ = parse_object(image_label(c.sample_type, c.bits, c.lines, c.samples, c.extra), "IMAGE");
    ASSERT_EQ(RylCreateSDT(image_, RY_BINARY_INTERCHANGE), image_);
    const SDT_node* s = plan_of(image_);
    // Each size is the bytes of one repetition times the repetition count, widened to size_t
    // before multiplying. For msb16, with 3 lines of 4 two-byte samples, the stored side comes to
    // 24 bytes.
    dst_size_ = static_cast<std::size_t>(s->dst.size) * s->total_repetitions;
    const std::size_t src_size = static_cast<std::size_t>(s->src.size) * s->total_repetitions;
    // The fixed seed gives the same bytes on every run, so a failing split can be repeated.
    std::mt19937 random(7);
    data_.resize(src_size);
    for (unsigned char& b : data_) b = static_cast<unsigned char>(random());
    // The single-call result is the reference that the split runs are compared with, so it must be
    // made after both sizes are known.
    whole_ = run_plan(image_, data_, dst_size_, {}, &whole_results_);
  }
  void TearDown() override { RylFreeSDT(image_); }

  TEVTREE* image_ = nullptr;
  Bytes data_;
  Bytes whole_;
  std::vector<int> whole_results_;
  std::size_t dst_size_ = 0;
};

TEST_P(SplitItems, EverySplitConvertsAsWhole) {
  EXPECT_EQ(whole_results_, std::vector<int>({1}));
  // Two pieces, split at every byte.
  for (std::size_t k = 0; k <= data_.size(); ++k) {
    // The end values k = 0 and k = data_.size() put an empty piece on one side of the split, so a
    // call with no bytes must not disturb the plan.
    std::vector<int> results;
    EXPECT_EQ(run_plan(image_, data_, dst_size_, {k}, &results), whole_) << "split at " << k;
    EXPECT_EQ(results.back(), 1) << "split at " << k;
  }
  // One byte at a time: every call but the last consumes its byte and asks for more.
  std::vector<std::size_t> ones(data_.size() - 1, 1);
  std::vector<int> results;
  EXPECT_EQ(run_plan(image_, data_, dst_size_, ones, &results), whole_);
  // There are data_.size() - 1 listed pieces and run_plan feeds the remaining byte itself, which
  // makes one result per byte.
  ASSERT_EQ(results.size(), data_.size());
  for (std::size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i], 0) << i;
  EXPECT_EQ(results.back(), 1);
  // Random pieces, including empty ones.
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::size_t> pieces;
    std::size_t used = 0;
    while (true) {
      const std::size_t n = random() % 9;
      // A draw of 0 to 8 bytes that would overshoot ends the list, so used never passes
      // data_.size(). Whatever is left goes in as the final piece.
      if (used + n > data_.size()) break;
      pieces.push_back(n);
      used += n;
    }
    EXPECT_EQ(run_plan(image_, data_, dst_size_, pieces), whole_) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, SplitItems, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // and underscores.
                           return std::string(info.param.name);
                         });

// The plan covers 1 line of 2 two-byte samples, so 4 of the 6 bytes offered are used and out can
// be exactly 4 bytes long.
TEST(RylProcessSDT, BytesAfterThePlanAreLeft) {
  vornex::reset_conversion_state();
  TEVTREE* image = parse_object(image_label("MSB_INTEGER", 16, 1, 2), "IMAGE");
  ASSERT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image);
  TEVTREE* copy = RylStripSDT(image);
  Bytes out(4, 0);
  TEVTREE* leaf = RylInitSDT(copy, out.data());
  ASSERT_NE(leaf, nullptr);
  const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  EXPECT_EQ(RylProcessSDT(data.data(), 6, &leaf), 1);
  EXPECT_EQ(out, Bytes({0x02, 0x01, 0x04, 0x03}));
  // Finishing the plan sets leaf to null, and a further call with the null leaf reports completion
  // again instead of converting more.
  EXPECT_EQ(leaf, nullptr);
  EXPECT_EQ(RylProcessSDT(data.data(), 6, &leaf), 1);
  // The same processing copy starts again from the top after RylInitSDT.
  leaf = RylInitSDT(copy, out.data());
  // Bytes 03 04 05 finish the first sample and half of the second, so the call returns 0. Byte 06
  // then completes the pair, giving 04 03 06 05.
  EXPECT_EQ(RylProcessSDT(data.data() + 2, 3, &leaf), 0);
  EXPECT_EQ(RylProcessSDT(data.data() + 5, 1, &leaf), 1);
  EXPECT_EQ(out, Bytes({0x04, 0x03, 0x06, 0x05}));
  EXPECT_EQ(RylInitSDT(nullptr, out.data()), nullptr);
  EXPECT_EQ(RylInitSDT(copy, nullptr), nullptr);
  RylFreeSDT(copy);
  RylFreeSDT(image);
}

// Whole 4096 x 4096 images through the general engine, one sample at a time. Run by hand
// in an optimised build: --gtest_also_run_disabled_tests --gtest_filter='*Speed*'.
double time_image(const char* type, int bits, Bytes& data, Bytes& out) {
  constexpr int kSide = 4096;
  TEVTREE* image = parse_object(image_label(type, bits, kSide, kSide), "IMAGE");
  // ASSERT macros need a function returning void, so this one uses EXPECT.
  EXPECT_EQ(RylCreateSDT(image, RY_BINARY_INTERCHANGE), image);
  const auto start = std::chrono::steady_clock::now();
  // Pieces of 2047 bytes split items across calls.
  std::vector<std::size_t> pieces(data.size() / 2047, 2047);
  // Samples keep their width in both timed conversions, so data.size() also serves as the
  // destination size.
  out = run_plan(image, data, data.size(), pieces);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("4096 x 4096 %s %d-bit image: %.2f s\n", type, bits, seconds);
  RylFreeSDT(image);
  return seconds;
}

TEST(RylProcessSDT, DISABLED_Speed4096x4096Ieee32) {
  vornex::reset_conversion_state();
  Bytes data;
  for (int i = 0; i < 4096 * 4096; ++i) {
    // Reversing the little-endian encoding gives the stored big-endian sample. Every i here is at
    // most 2^24, so the conversion to float is exact.
    const Bytes v = convert_test::reversed(convert_test::pc_real4(static_cast<float>(i) * 0.5f));
    data.insert(data.end(), v.begin(), v.end());
  }
  Bytes out;
  EXPECT_LT(time_image("IEEE_REAL", 32, data, out), 10.0);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    ASSERT_EQ(out[i], data[i + 3]);
    ASSERT_EQ(out[i + 3], data[i]);
  }
}

TEST(RylProcessSDT, DISABLED_Speed4096x4096Msb16) {
  vornex::reset_conversion_state();
  constexpr int kSide = 4096;
  Bytes data(static_cast<std::size_t>(kSide) * kSide * 2);
  // Neighbouring bytes differ by 7 modulo 256, so a pair left unswapped cannot pass the comparison
  // below.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  Bytes out;
  EXPECT_LT(time_image("MSB_INTEGER", 16, data, out), 5.0);
  for (std::size_t i = 0; i < data.size(); i += 2) {
    ASSERT_EQ(out[i], data[i + 1]);
    ASSERT_EQ(out[i + 1], data[i]);
  }
}

}  // namespace
