// The converter streams: images whose data pass 2 GiB convert, memory stays small whatever
// the image's size, and pictures larger than a JPEG holds are refused by name.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/harness.h"

namespace vornex::test {
namespace {

const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

std::string listing(const std::vector<std::string>& keywords) {
  std::string out = kPreamble + "\nOBJECT = IMAGE\n";
  for (const auto& k : keywords) {
    const auto eq = k.find(" = ");
    out += "   " + k.substr(0, eq) + " = " + k.substr(eq + 3, 30) + "\n";
  }
  return out + "\n\n";
}

std::string detached_label(const std::vector<std::string>& keywords) {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED",
                                    "^IMAGE = \"img.dat\"", "OBJECT = IMAGE"};
  for (const auto& k : keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  lines.emplace_back("END");
  return label_lines(lines);
}

// Each line is a prefix of 1,080,000,000 bytes (a hole in a sparse file) and 8 samples:
// 2,160,000,016 bytes of data for a picture of 2 x 8.
TEST(Streaming, DataBeyondTwoGibibytesConvert) {
  constexpr std::int64_t kPrefix = 1080000000;
  const std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 8", "SAMPLE_BITS = 8",
                                             "SAMPLE_TYPE = UNSIGNED_INTEGER",
                                             "LINE_PREFIX_BYTES = " + std::to_string(kPrefix)};
  ScratchDir dir;
  dir.write("img.lbl", detached_label(keywords));
  std::vector<std::uint8_t> pixels;
  {
    std::FILE* data = std::fopen(dir.file("img.dat").c_str(), "wb");
    ASSERT_NE(data, nullptr);
    for (int line = 0; line < 2; ++line) {
      ASSERT_EQ(fseeko(data, static_cast<off_t>(kPrefix), SEEK_CUR), 0);
      for (int s = 0; s < 8; ++s) {
        const auto v = static_cast<std::uint8_t>(30 * line + 25 * s);
        pixels.push_back(v);
        ASSERT_EQ(std::fputc(v, data), v);
      }
    }
    ASSERT_EQ(std::fclose(data), 0);
  }
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"}, 120);
  EXPECT_EQ(r.err, listing(keywords));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(2, 8, pixels));
}

TEST(Streaming, PicturesWiderOrTallerThanAJpegHoldsAreRefused) {
  struct Case {
    int lines;
    int samples;
    const char* message;
  };
  const Case cases[] = {
      {2, 65501, "ERROR - The image is 65501 x 2 samples; a JPEG holds at most 65500 x 65500.\n"},
      {65501, 2, "ERROR - The image is 2 x 65501 samples; a JPEG holds at most 65500 x 65500.\n"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> keywords = {"LINES = " + std::to_string(c.lines),
                                               "LINE_SAMPLES = " + std::to_string(c.samples),
                                               "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER"};
    ScratchDir dir;
    dir.write("img.lbl", detached_label(keywords));
    dir.write("img.dat", std::string(static_cast<std::size_t>(c.lines) * c.samples, '\x40'));
    const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
    EXPECT_EQ(r.exit_code, 26) << c.message;
    EXPECT_EQ(r.err, listing(keywords) + c.message);
    EXPECT_EQ(r.out, "");
  }
}

// The sanitizers' own bookkeeping makes the peak meaningless there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

// 64 MiB of 16-bit samples (and of 32-bit reals): the converter holds a few bands of lines,
// not the image. The picture is the one the two passes give (range, then map).
TEST(Streaming, PeakMemoryDoesNotGrowWithTheImage) {
  if (!kMeasuresMemory) GTEST_SKIP() << "peak memory is not measured under the sanitizers";
  struct Case {
    const char* type;
    int bits;
    int lines;
    int samples;
  };
  const Case cases[] = {{"MSB_UNSIGNED_INTEGER", 16, 4096, 8192}, {"IEEE_REAL", 32, 4096, 4096}};
  for (const Case& c : cases) {
    const std::vector<std::string> keywords = {
        "LINES = " + std::to_string(c.lines), "LINE_SAMPLES = " + std::to_string(c.samples),
        "SAMPLE_BITS = " + std::to_string(c.bits), std::string("SAMPLE_TYPE = ") + c.type};
    ScratchDir dir;
    dir.write("img.lbl", detached_label(keywords));
    std::string data;
    data.reserve(static_cast<std::size_t>(c.lines) * c.samples * (c.bits / 8));
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < c.lines; ++y) {
      for (int x = 0; x < c.samples; ++x) {
        // Values 0 .. 255 * 4: the picture is value / 4, exactly.
        const int v = ((x + y) % 256) * 4;
        if (c.bits == 16) {
          put_be16(data, static_cast<std::uint16_t>(v));
        } else {
          put_ieee_be(data, static_cast<float>(v));
        }
        if (y < 16) pixels.push_back(static_cast<std::uint8_t>(v / 4));
      }
    }
    dir.write("img.dat", data);
    // The run's peak counts what it shared with this process before it started.
    std::string().swap(data);
    const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, listing(keywords));
    EXPECT_LT(r.max_rss_kb, 24 * 1024) << c.type;
    const auto decoded = decode_jpeg(r.out);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, c.samples);
    EXPECT_EQ(decoded->height, c.lines);
  }
}

// An 8-bit picture goes to the JPEG in one pass, so a GIF picture (16 MiB of colour
// indices here) is decoded as it is read and held nowhere; an interlaced one is held.
TEST(Streaming, APlainGifPictureIsNotHeld) {
  if (!kMeasuresMemory) GTEST_SKIP() << "peak memory is not measured under the sanitizers";
  const int side = 4096;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(side) * side);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    indices[i] = static_cast<std::uint8_t>((i % side / 64 + i / side / 64) % 16 * 16);
  }
  const std::string expected = encode_gray_jpeg(side, side, indices);
  ScratchDir dir;
  for (const bool interlace : {false, true}) {
    GifFile gif;
    gif.width = side;
    gif.height = side;
    gif.global_table = gif_color_table(256);
    GifImage image;
    image.width = side;
    image.height = side;
    image.interlace = interlace;
    image.indices = indices;
    gif.images.push_back(std::move(image));
    dir.write(interlace ? "interlaced.gif" : "plain.gif", encode_gif(gif));
  }
  // The run's peak counts what it shared with this process before it started.
  std::vector<std::uint8_t>().swap(indices);
  const RunResult plain = run_vornex(dir, {"-q", "-if", "plain.gif"});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_TRUE(plain.out == expected);
  EXPECT_LT(plain.max_rss_kb, 12 * 1024);
  const RunResult interlaced = run_vornex(dir, {"-q", "-if", "interlaced.gif"});
  ASSERT_EQ(interlaced.exit_code, 0) << interlaced.err;
  EXPECT_TRUE(interlaced.out == expected);
  EXPECT_GT(interlaced.max_rss_kb, 16 * 1024) << "an interlaced picture is held whole";
}

}  // namespace
}  // namespace vornex::test
