// Previous-pixel images of random samples, with escapes falling at every place in records
// of many sizes and at rates from every third sample to none (long runs of differences
// are summed sixteen at a time): the whole image read back must be the samples written.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "access/ry.h"
#include "label/tree_handle.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/image_files.h"
#include "support/object_records.h"
#include "support/simd_cap.h"

namespace {

using vornex::test::ScratchDir;

using Handle = vornex::test::ImageRecord;
using Object = vornex::test::ObjectRecord;

std::string pp_label(int record_bytes, int lines, int samples) {
  return vornex::test::label_lines(
      {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = FIXED_LENGTH",
       "RECORD_BYTES = " + std::to_string(record_bytes), "^IMAGE = \"img.dat\"", "OBJECT = IMAGE",
       "  LINES = " + std::to_string(lines), "  LINE_SAMPLES = " + std::to_string(samples),
       "  SAMPLE_TYPE = MSB_INTEGER", "  SAMPLE_BITS = 16", "  ENCODING_TYPE = PREVIOUS_PIXEL",
       "END_OBJECT = IMAGE", "END"});
}

// Records of `record_bytes`; one sample in `jump_in` is a jump that needs an escape (0: none);
// the decoding kernels capped at each level: the portable steps alone, eight bytes a step
// with SSE2, and with the SSSE3 byte shuffle (where the processor has them).
class PreviousPixelRandom : public testing::TestWithParam<std::tuple<int, int, const char*>> {};

TEST_P(PreviousPixelRandom, ReadsBackTheSamples) {
  const auto [record_bytes, jump_in, level] = GetParam();
  const vornex::test::SimdCap cap(level);
  constexpr int kLines = 23;
  constexpr int kSamples = 37;
  std::mt19937 rng(static_cast<unsigned>(record_bytes) * 7919u + static_cast<unsigned>(jump_in));
  std::vector<std::int16_t> samples;
  std::int16_t v = 0;
  for (int i = 0; i < kLines * kSamples; ++i) {
    v = jump_in != 0 && rng() % static_cast<unsigned>(jump_in) == 0
            ? static_cast<std::int16_t>(rng())
            : static_cast<std::int16_t>(v + static_cast<int>(rng() % 255) - 127);
    samples.push_back(v);
  }
  ScratchDir dir;
  std::string data = vornex::test::previous_pixel_bytes(samples);
  data.resize((data.size() + record_bytes - 1) / record_bytes * record_bytes, '\x7f');
  dir.write("img.lbl", pp_label(record_bytes, kLines, kSamples));
  dir.write("img.dat", data);
  vornex::TreeHandle root(RyParseLabelFile(dir.file("img.lbl").c_str(), nullptr, 1, 1));
  ASSERT_TRUE(root);
  TEVTREE* image = TevFindObject(root.get(), "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  ASSERT_NE(image, nullptr);
  Handle h(RyOpenImage(image, 1));
  ASSERT_TRUE(h);
  Object all(RyReadPartialImage(h.get(), 1, kLines, 1, kSamples));
  ASSERT_TRUE(all);
  std::vector<std::uint16_t> want(samples.begin(), samples.end());
  const std::string got(reinterpret_cast<const char*>(all->data_ptr),
                        static_cast<std::size_t>(all->size));
  EXPECT_EQ(got, vornex::test::native16(want)) << "records of " << record_bytes;

  // A rectangle inside the image, read after the whole.
  Object part(RyReadPartialImage(h.get(), 5, 9, 11, 30));
  ASSERT_TRUE(part);
  std::vector<std::uint16_t> inner;
  for (int line = 5; line <= 9; ++line) {
    for (int s = 11; s <= 30; ++s) {
      inner.push_back(static_cast<std::uint16_t>(samples[(line - 1) * kSamples + s - 1]));
    }
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(part->data_ptr),
                        static_cast<std::size_t>(part->size)),
            vornex::test::native16(inner))
      << "records of " << record_bytes;
}

INSTANTIATE_TEST_SUITE_P(RecordSizes, PreviousPixelRandom,
                         testing::Combine(testing::Values(1, 2, 3, 4, 5, 7, 17, 64, 511, 512, 4096),
                                          testing::Values(3, 40, 0),
                                          testing::ValuesIn(vornex::test::kSimdLevelNames)));

}  // namespace
