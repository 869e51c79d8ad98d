// The transform decoder: blocks, the inverse transforms, groups and the block order.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "access/ry.h"
#include "camera/zan.h"
#include "camera_fixture.h"
#include "common/handles.h"
#include "support/camera_encoder.h"

// The camera decompressor's own names.
using namespace vornex::camera;

namespace {

using vornex::test::LsbBitWriter;

using TransformDecomp = CameraTest;

// Input and expected result for a block that carries only its mean. The mean coefficient is
// mean_base + m, and since nothing else is nonzero, all 256 pixels must come out equal to pixel.
struct BlockCase {
  int kind;
  int mean_base;
  int m;
  int pixel;
};

TEST_F(TransformDecomp, MeanOnlyBlocks) {
  // mean range 255, z = 255: coefficient 0 = base + m, every other coefficient 0
  const BlockCase cases[] = {
      {0, 0, 128, 0},        // 128 / 256 rounded down
      {0, 25600, 0, 100},    // 25600 / 256
      {1, 0, 128, 1},        // 128 * 0.5 / 127 + 0.5 = 1.0039...
      {1, 25600, 0, 101},    // 25600 * 0.5 / 127 + 0.5 = 101.29...
      {0, 65280, 255, 255},  // 65535 as unsigned: 255.99 -> 255
  };
  std::uint8_t tables[256] = {};
  for (const BlockCase& c : cases) {
    LsbBitWriter w;
    w.put(static_cast<std::uint32_t>(c.m), 8);
    // The bits must be written in the order readBlock takes them: the 8-bit mean code m first,
    // then the 8-bit z.
    w.put(255, 8);  // no coefficient codes follow
    std::vector<std::uint8_t> bytes = w.bytes();
    int error = 0;
    vornex::RyOwned<bitStruct> bits(
        initBits(bytes.data(), static_cast<std::int64_t>(bytes.size()), &error));
    // The fill value 7 is not the expected pixel of any case, so a pixel that readBlock leaves
    // unwritten fails the comparison below.
    std::vector<std::uint8_t> image(16 * 16, 7);
    readBlock(c.kind, 1, c.mean_base, 255, tables, 0, 0, 16, image.data(), bits.get(), &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(image, std::vector<std::uint8_t>(256, static_cast<std::uint8_t>(c.pixel)))
        << "kind " << c.kind << " base " << c.mean_base << " m " << c.m;
  }
}

TEST(Reorder, PutsEachPositionAtItsRasterPlace) {
  std::int16_t block[256];
  // With each entry holding its own index, block[p] after the call names the input position that
  // was moved to p. For example, block[16] == 2 means that input 2 lands at row 1, column 0.
  for (int i = 0; i < 256; ++i) block[i] = static_cast<std::int16_t>(i);
  reorder(block);
  // a few places of the table, and that it is a permutation
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 1);
  EXPECT_EQ(block[16], 2);
  EXPECT_EQ(block[15], 189);
  EXPECT_EQ(block[240], 192);
  EXPECT_EQ(block[255], 255);
  std::vector<bool> seen(256);
  // The 256 entries can mark 256 different values only if none is repeated, so a full count proves
  // that nothing was lost or duplicated.
  for (std::int16_t v : block) seen[static_cast<std::size_t>(v)] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
}

TEST(InvFwht16x16, SingleCoefficientGivesItsWalshPattern) {
  // X(1, 0) = 256 * 10 adds +10 to the upper half of the rows and -10 to the lower half.
  std::int16_t block[256] = {};
  // The transform divides by 256, so 25600 contributes 100 to every pixel. Together with the ±10
  // from index 16 this gives 110 in rows 0 to 7 and 90 in rows 8 to 15.
  block[0] = static_cast<std::int16_t>(256 * 100);
  block[16] = static_cast<std::int16_t>(256 * 10);
  invFwht16x16(block);
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) EXPECT_EQ(block[i * 16 + j], i < 8 ? 110 : 90) << i << "," << j;
  }
}

TEST(InvFwht16x16, ClampsToByteRange) {
  std::int16_t block[256] = {};
  block[0] = 0;
  // -2560 / 256 is -10 on the left and +10 on the right. With a zero mean, the left half has to be
  // clamped to 0 while the right half keeps 10.
  block[1] = -2560;  // columns 0-7 negative: 0; columns 8-15 positive
  invFwht16x16(block);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[15], 10);
  std::int16_t high[256] = {};
  // 65535 is stored as -1 in the signed array, but the mean has to be read as unsigned. (65535 +
  // 30000) / 256 is about 373 and clamps to 255; read as -1 it would give only 117.
  high[0] = static_cast<std::int16_t>(static_cast<std::uint16_t>(65535));
  high[1] = 30000;
  invFwht16x16(high);
  EXPECT_EQ(high[0], 255);
}

// One round trip. group_of_block holds one group number per 16 x 16 block, in block order, and
// stays empty in the one-group cases. spacing is also the step to which the test picture's values
// are rounded.
struct FragmentCase {
  const char* what;
  int kind;
  int width;
  int lines;
  int spacing;
  int groups;
  std::vector<int> group_of_block;
};

// Builds a picture in raster order that repeats from run to run, because it uses the raw output of
// a seeded mt19937.
std::vector<std::uint8_t> test_picture(int width, int lines, unsigned seed, int step) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> img;
  for (int y = 0; y < lines; ++y) {
    for (int x = 0; x < width; ++x) {
      // The value lies between 40 and 40 + 149 + 19 = 208, so it fits a byte.
      const int v = 40 + (x * 5 + y * 3) % 150 + static_cast<int>(rng() % 20);
      // Rounds down to a multiple of step, so that a coarser spacing can still represent the
      // picture: with step 2, 57 becomes 56.
      img.push_back(static_cast<std::uint8_t>(v / step * step));
    }
  }
  return img;
}

class TransformRoundTrip : public CameraTest, public testing::WithParamInterface<FragmentCase> {};

TEST_P(TransformRoundTrip, DecodesTheEncodedPicture) {
  const FragmentCase& c = GetParam();
  const std::vector<std::uint8_t> img = test_picture(c.width, c.lines, 3, c.spacing);
  const std::vector<std::uint8_t> data = vornex::test::encode_transform(
      img, c.width, c.lines, c.kind, c.spacing, c.groups, c.group_of_block);
  int error = 0;
  // The decoder takes lines before width, while the encoder above takes width before lines.
  // Swapping them would go unnoticed in the square cases.
  vornex::RyOwned<std::uint8_t> out(
      transform_decomp_main(data.data(), static_cast<std::int64_t>(data.size()), c.lines, c.width,
                            c.kind, c.spacing, c.groups, &error));
  ASSERT_TRUE(out) << c.what;
  EXPECT_EQ(error, 0);
  int worst = 0;
  for (std::size_t i = 0; i < img.size(); ++i)
    worst = std::max(worst, std::abs(out.get()[i] - img[i]));
  // Kind 0 has to restore every pixel exactly; kind 1 may be off by one level.
  EXPECT_LE(worst, c.kind == 0 ? 0 : 1) << c.what;
  EXPECT_EQ(messages(), "");
}
// The second case spreads eight blocks over groups 0, 1 and 3, so group 2 is declared but has no
// blocks, and the decoder must cope with that.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TransformRoundTrip,
    testing::Values(FragmentCase{"walsh, one group", 0, 32, 32, 1, 1, {}},
                    // blocks run down each column strip: (0,0) (0,16) (16,0) (16,16) ...
                    FragmentCase{
                        "walsh, three of four groups", 0, 64, 32, 1, 4, {3, 0, 0, 3, 1, 3, 0, 1}},
                    FragmentCase{"walsh, spacing 2", 0, 32, 32, 2, 2, {1, 0, 1, 0}},
                    FragmentCase{"cosine, one group", 1, 32, 32, 1, 1, {}},
                    FragmentCase{"cosine, eight groups",
                                 1,
                                 64,
                                 64,
                                 1,
                                 8,
                                 {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0}}));

TEST_F(TransformDecomp, BlockOrderRunsDownEachColumnStrip) {
  // Four flat blocks of 10, 20, 30, 40 in block order: they land at (x 0, y 0),
  // (x 0, y 16), (x 16, y 0), (x 16, y 16).
  std::vector<std::uint8_t> img(32 * 32);
  // The index is strip * 2 + row of blocks, where 2 is the number of blocks in a 32-line strip.
  // Pixel (16, 0) gives 1 * 2 + 0 = 2, hence 30.
  const int value_of_block[4] = {10, 20, 30, 40};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x)
      img[static_cast<std::size_t>(y * 32 + x)] =
          static_cast<std::uint8_t>(value_of_block[(x / 16) * 2 + y / 16]);
  }
  // The groups 0, 1, 1, 0 differ from the block order, so the checks below also show that a
  // block's place does not depend on its group.
  const std::vector<std::uint8_t> data =
      vornex::test::encode_transform(img, 32, 32, 0, 1, 2, {0, 1, 1, 0});
  int error = 0;
  vornex::RyOwned<std::uint8_t> out(transform_decomp_main(
      data.data(), static_cast<std::int64_t>(data.size()), 32, 32, 0, 1, 2, &error));
  ASSERT_TRUE(out);
  EXPECT_EQ(out.get()[0], 10);
  EXPECT_EQ(out.get()[16 * 32], 20);
  EXPECT_EQ(out.get()[16], 30);
  EXPECT_EQ(out.get()[16 * 32 + 16], 40);
}

TEST_F(TransformDecomp, GroupOutsideTheDeclaredGroupsBlanksTheFragment) {
  LsbBitWriter w;
  // A 32 x 32 fragment has four blocks, so four 3-bit numbers; with 4 groups the valid ones are 0
  // to 3. No other fields are written, so the zero error code below also shows that decoding stops
  // at the group table.
  for (int g : {0, 5, 1, 2}) w.put(static_cast<std::uint32_t>(g), 3);  // 5 with 4 groups
  std::vector<std::uint8_t> data = w.bytes();
  int error = 0;
  vornex::RyOwned<std::uint8_t> out(transform_decomp_main(
      data.data(), static_cast<std::int64_t>(data.size()), 32, 32, 0, 1, 4, &error));
  ASSERT_TRUE(out);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(out.get(), out.get() + 1024),
            std::vector<std::uint8_t>(1024, 0));
  EXPECT_EQ(messages(), "");
}

TEST_F(TransformDecomp, DataEndingInABlockKeepsTheBlocksBefore) {
  const std::vector<std::uint8_t> img = test_picture(32, 16, 5, 1);
  std::vector<std::uint8_t> data = vornex::test::encode_transform(img, 32, 16, 0, 1, 1);
  // The fragment has two blocks side by side, and the cut falls in the data of the second one.
  data.resize(data.size() - 4);
  int error = 0;
  vornex::RyOwned<std::uint8_t> out(transform_decomp_main(
      data.data(), static_cast<std::int64_t>(data.size()), 16, 32, 0, 1, 1, &error));
  ASSERT_TRUE(out);
  EXPECT_EQ(error, 1031);
  // Only columns 0 to 15, the first block, are compared; the content of the cut block is left
  // open.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(out.get()[y * 32 + x], img[static_cast<std::size_t>(y * 32 + x)]);
  }
  // rfind with position 0 tests for a prefix. The number of bits is left out because it depends on
  // which code the cut hits.
  EXPECT_EQ(messages().rfind("read_zan readbits: Unable to read ", 0), 0u);
}

TEST_F(TransformDecomp, DataEndingInAFieldStopsWithOneMessage) {
  // One 16 x 16 block in group 0, all-zero data cut after `bytes`: 3 group bits, then base
  // and top (16 bits each), 255 table numbers (3 bits each), then the block's mean code.
  struct Cut {
    std::size_t bytes;
    const char* message;
  };
  // The fields end at bits 3, 19, 35, 800 and 808. Ten bytes are 80 bits: 45 remain after the mean
  // top, enough for exactly 15 table numbers, and the 16th fails. One hundred bytes end exactly at
  // bit 800, so the mean code finds nothing.
  const Cut cuts[] = {
      {1, "read_zan readbits: Unable to read 16 bits, error 1031"},   // in the mean base
      {4, "read_zan readbits: Unable to read 16 bits, error 1031"},   // in the mean top
      {10, "read_zan readbits: Unable to read 3 bits, error 1031"},   // in the table numbers
      {100, "read_zan readbits: Unable to read 8 bits, error 1031"},  // the mean code
  };
  for (const Cut& c : cuts) {
    const std::vector<std::uint8_t> data(c.bytes, 0);
    // messages() keeps growing over the cases, so only the text added after this point is
    // compared. The exact match also rules out a second message from later reads.
    const long before = static_cast<long>(messages().size());
    int error = 0;
    vornex::RyOwned<std::uint8_t> out(transform_decomp_main(
        data.data(), static_cast<std::int64_t>(data.size()), 16, 16, 0, 1, 1, &error));
    EXPECT_EQ(error, 1031) << c.bytes;
    EXPECT_EQ(messages().substr(static_cast<std::size_t>(before)), c.message) << c.bytes;
  }
}

TEST_F(TransformDecomp, GroupTableLongerThanTheDataIsRefusedBeforeAllocating) {
  // 4080 x 1048560 pixels claimed by a 10-byte fragment
  const std::vector<std::uint8_t> data(10, 0);
  int error = 0;
  // The claimed size means 255 * 65535 = 16711425 blocks, whose group numbers alone need over 50
  // million bits against the 80 supplied. The picture would take 4278124800 bytes, more than a
  // 32-bit int can count, so a null result is expected here instead of a blank picture.
  vornex::RyOwned<std::uint8_t> out(
      transform_decomp_main(data.data(), 10, 65535 * 16, 4080, 0, 1, 1, &error));
  EXPECT_FALSE(out);
  EXPECT_EQ(error, 1031);
  EXPECT_EQ(messages(), "read_zan readbits: Unable to read 3 bits, error 1031");
}

}  // namespace
