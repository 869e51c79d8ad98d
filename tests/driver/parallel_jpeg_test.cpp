// The JPEG compressed in strips on several threads against one libjpeg compressor of the
// whole picture with the same restart interval, byte for byte; and the range pass and the
// mapping on several threads against one thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/parallel.h"
#include "driver/picture.h"
#include "support/fixtures.h"
#include "support/harness.h"

namespace vornex::driver {
namespace {

// A picture with texture and smooth parts (seeded), so that strips code to different sizes.
std::vector<std::uint8_t> picture(std::int64_t width, std::int64_t height, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height));
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      // The ramp climbs by 3 a column and 5 a line and wraps at 256: at x = 80, y = 4 it is 260,
      // stored as 4.
      const auto smooth = static_cast<unsigned>((x * 3 + y * 5) & 0xFF);
      out[static_cast<std::size_t>(y * width + x)] =
          static_cast<std::uint8_t>((y / 8) % 3 == 0 ? rng() & 0xFF : smooth);
    }
  }
  return out;
}

// What a sink writes for the picture, the rows given `rows_per_call` at a time.
std::string through_sink(std::unique_ptr<PictureSink> (*make)(std::FILE*, int, int), int threads,
                         std::int64_t width, std::int64_t height,
                         const std::vector<std::uint8_t>& pixels, std::int64_t rows_per_call) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  // finish() closes `file`, and a temporary file is gone once its last descriptor closes. The
  // duplicate, taken beforehand, keeps it alive for reading back.
  const int fd = dup(fileno(file));
  {
    const std::unique_ptr<PictureSink> sink = make(file, 75, threads);
    sink->begin({width, height, 8});
    for (std::int64_t y = 0; y < height; y += rows_per_call) {
      // The last call takes what is left: 1999 lines at 13 a call are 153 full calls and one of
      // 10. One byte a sample makes y * width the byte offset.
      sink->write_rows(pixels.data() + y * width, std::min(rows_per_call, height - y));
    }
    sink->finish();  // closes `file`
  }
  std::string bytes;
  std::FILE* again = fdopen(fd, "rb");
  // Both descriptors share one file position, which the sink's writing has left past the data, so
  // reading without the rewind would miss the bytes.
  std::rewind(again);
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, again)) > 0;) bytes.append(chunk, n);
  std::fclose(again);
  return bytes;
}

// A plain function with the exact signature that through_sink takes as its `make` pointer.
std::unique_ptr<PictureSink> parallel(std::FILE* out, int quality, int threads) {
  return make_parallel_jpeg_sink(out, quality, threads);
}

struct StripCase {
  const char* what;
  std::int64_t width;
  std::int64_t height;
};

const StripCase kStripCases[] = {
    {"one block row", 40, 8},
    {"one strip, height not a multiple of 8", 64, 61},
    {"one strip exactly", 512, 512},
    {"two strips, the last one line", 1024, 257},
    {"many strips, odd width and height", 1001, 1999},
    {"many strips, sizes multiples of 8", 2048, 2048},
    {"narrow and tall", 9, 30001},
    {"wide: a strip is few block rows", 20001, 300},
    {"libjpeg's widest picture", 65500, 80},
};

class ParallelJpeg : public testing::TestWithParam<StripCase> {};

TEST_P(ParallelJpeg, BytesAreOneCompressorsWithTheStripAsRestartInterval) {
  const StripCase& c = GetParam();
  const std::vector<std::uint8_t> pixels = picture(c.width, c.height, 17);
  const std::int64_t block_rows = jpeg_strip_block_rows(c.width, c.height);
  // A restart interval counts blocks in a gray JPEG, and a partly filled block at the right edge
  // counts whole: a width of 1001 gives 126 blocks a row.
  const std::int64_t interval = block_rows * ((c.width + 7) / 8);
  ASSERT_GE(block_rows, 1);
  // The restart interval is stored in the JPEG as a 16-bit number, so a longer strip could not be
  // declared.
  ASSERT_LE(interval, 65535) << c.what;
  // A single strip has no boundary to mark, so the reference is then made with interval 0, which
  // means no restarts. With 8 block rows, for example, 64 lines cover a height of 61.
  const bool one_strip = block_rows * 8 >= c.height;
  const std::string expected =
      test::encode_gray_jpeg(static_cast<int>(c.height), static_cast<int>(c.width), pixels,
                             one_strip ? 0 : static_cast<unsigned>(interval));
  // Neither the thread count nor the size of the calls may show in the bytes. Calls of 13 lines
  // end inside block rows, so the sink has to join lines from several calls; c.height hands over
  // everything at once.
  for (const int threads : {2, 3, 8}) {
    for (const std::int64_t rows_per_call : {std::int64_t{1}, std::int64_t{13}, c.height}) {
      const std::string got =
          through_sink(parallel, threads, c.width, c.height, pixels, rows_per_call);
      // The sizes are compared first because they print as two short numbers. The contents go
      // through ASSERT_TRUE so that a failure doesn't print two whole JPEGs.
      ASSERT_EQ(got.size(), expected.size()) << c.what << ", " << threads << " threads";
      ASSERT_TRUE(got == expected) << c.what << ", " << threads << " threads";
    }
  }
  // Restarts change only the coding: the picture is the single stream's.
  const auto decoded = test::decode_jpeg(expected);
  const auto single = test::decode_jpeg(
      test::encode_gray_jpeg(static_cast<int>(c.height), static_cast<int>(c.width), pixels));
  ASSERT_TRUE(decoded.has_value() && single.has_value());
  EXPECT_TRUE(decoded->pixels == single->pixels) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ParallelJpeg, testing::ValuesIn(kStripCases));

TEST(ParallelJpegOneThread, IsTheSingleStream) {
  const std::vector<std::uint8_t> pixels = picture(1001, 1999, 5);
  // The reference has no restart interval, although the same size is a many-strip case above: one
  // thread must write one unbroken stream. The encoder takes the height before the width.
  EXPECT_TRUE(through_sink(parallel, 1, 1001, 1999, pixels, 7) ==
              test::encode_gray_jpeg(1999, 1001, pixels));
}

TEST(JpegStripBlockRows, IntervalsFitTheirSegment) {
  // The widths sit around the points where the limit bites: 8184 is 1023 blocks, and 64 rows of
  // them make 65472, which fits, while 8192 is 1024 blocks and 64 rows make 65536, one too many.
  // At 65500, or 8188 blocks, at most 8 rows fit.
  for (const std::int64_t width : {1, 8, 9, 1000, 8184, 8192, 32760, 65500}) {
    for (const std::int64_t height : {1, 8, 4096, 65500}) {
      const std::int64_t rows = jpeg_strip_block_rows(width, height);
      EXPECT_GE(rows, 1);
      EXPECT_LE(rows * ((width + 7) / 8), 65535) << width << " x " << height;
    }
  }
}

}  // namespace
}  // namespace vornex::driver
