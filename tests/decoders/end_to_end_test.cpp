// The compressed image forms end to end: GIF pictures, Clementine and HFD images run
// through the real binary, checking the listing, the messages and the JPEG's pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "decoders/clementine.h"
#include "support/clementine_encoder.h"
#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/harness.h"
#include "support/hfd_encoder.h"

namespace vornex::test {
namespace {

// Each expected listing opens with this text; ConvertsTheFirstImage also uses its length to place
// warnings between it and the object.
const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

// The console listing of an image object with these "NAME = VALUE" keywords.
std::string listing(const char* object_class, const std::vector<std::string>& keywords) {
  std::string out = kPreamble + "\nOBJECT = " + object_class + "\n";
  for (const auto& k : keywords) {
    // Each keyword must contain " = ", where it is split; the value is cut after 30 characters.
    const auto eq = k.find(" = ");
    out += "   " + k.substr(0, eq) + " = " + k.substr(eq + 3, 30) + "\n";
  }
  return out + "\n\n";
}

// The exit code is checked first, so a failed run shows its messages rather than a JPEG mismatch.
// An ASSERT here ends only this helper, not the calling test.
void expect_picture(const RunResult& r, int lines, int samples, const Bytes& expected) {
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out, encode_gray_jpeg(lines, samples, expected)) << "the JPEG differs";
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The C++ standard fixes the sequence of std::mt19937, so a seed gives the same pixels on each
// platform. Values run from 0 to colours - 1, and colours must not be 0.
Bytes pattern(int width, int height, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes px(static_cast<std::size_t>(width * height));
  for (auto& p : px) p = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(colours));
  return px;
}

// colours must not exceed 1 << min_code_size, as larger indices would collide with the clear and
// end codes; the calls here use 256 with 8 and 4 with 2.
GifImage gif_image(int width, int height, int colours, unsigned seed, int min_code_size) {
  GifImage im;
  im.width = width;
  im.height = height;
  im.indices = pattern(width, height, colours, seed);
  im.min_code_size = min_code_size;
  return im;
}

std::vector<std::string> gif_keywords(int lines, int samples, bool interlace) {
  std::vector<std::string> k = {"LINES = " + std::to_string(lines),
                                "LINE_SAMPLES = " + std::to_string(samples), "SAMPLE_BITS = 8",
                                "SAMPLE_TYPE = UNSIGNED_INTEGER", "ENCODING_TYPE = GIF"};
  if (interlace) k.emplace_back("INTERLACE = 1");
  return k;
}

// The flags choose how the test builds its file; extra_messages is the warning text expected for
// it, empty when there is none. bogus_byte takes effect only with second_image, because the byte
// goes before the second picture.
struct GifCase {
  const char* name;
  bool interlace;
  bool local_table;
  bool second_image;
  bool bogus_byte;
  const char* extra_messages;
};

const GifCase kGifCases[] = {
    {"Plain", false, false, false, false, ""},
    {"Interlaced", true, false, false, false, ""},
    {"LocalTable", false, true, false, false, ""},
    {"TwoImages", false, false, true, false, ""},
    {"BogusByte", false, false, true, true,
     "RylCreateTEVTreeFromGif: bogus character 0x00, ignoring\n"},
};

class GifEndToEnd : public testing::TestWithParam<GifCase> {};

TEST_P(GifEndToEnd, ConvertsTheFirstImage) {
  const GifCase& c = GetParam();
  GifFile gif;
  gif.width = 40;
  gif.height = 30;
  if (!c.local_table) gif.global_table = gif_color_table(256);
  GifImage first = gif_image(40, 30, 256, 21, 8);
  first.interlace = c.interlace;
  if (c.local_table) first.local_table = gif_color_table(256);
  gif.images.push_back(first);
  if (c.second_image) {
    // Different in size and colour count from the first, so converting this one instead would
    // change both the listing and the pixels.
    GifImage second = gif_image(10, 10, 4, 22, 2);
    if (c.bogus_byte) second.before = {0x00};
    second.local_table = gif_color_table(4);
    gif.images.push_back(second);
  }
  ScratchDir dir;
  dir.write("picture.gif", encode_gif(gif));
  const RunResult r = run_vornex(dir, {"-if", "picture.gif"});
  // The label's warnings come while it is read, before the listing.
  const std::string warnings = c.extra_messages;
  std::string expected = listing("GIF_IMAGE", gif_keywords(30, 40, c.interlace));
  expected.insert(kPreamble.size(), warnings);
  EXPECT_EQ(r.err, expected);
  expect_picture(r, 30, 40, first.indices);
}

INSTANTIATE_TEST_SUITE_P(Files, GifEndToEnd, testing::ValuesIn(kGifCases),
                         [](const testing::TestParamInfo<GifCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(GifEndToEnd, MissingTrailerGivesNoLabel) {
  GifFile gif;
  gif.width = 8;
  gif.height = 8;
  gif.images.push_back(gif_image(8, 8, 4, 1, 2));
  gif.trailer = false;
  ScratchDir dir;
  dir.write("picture.gif", encode_gif(gif));
  const RunResult r = run_vornex(dir, {"-if", "picture.gif"});
  // By shell convention codes above 128 report a death by signal, so the two bounds ask for an
  // ordinary error exit.
  EXPECT_NE(r.exit_code, 0);
  EXPECT_LT(r.exit_code, 128);
  EXPECT_NE(r.err.find("RylCreateTEVTreeFromGif: EOF or read error on image data\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(GifEndToEnd, EarlyEndOfDataLeavesZeros) {
  // Codes for three pixels of an 8 x 2 image (clear 4, pixels 1 2 3, end 5).
  GifFile gif;
  gif.width = 8;
  gif.height = 2;
  GifImage im;
  im.width = 8;
  im.height = 2;
  im.min_code_size = 2;
  // Codes start at min_code_size + 1 = 3 bits. Pixels 2 and 3 add table entries 6 and 7, so the
  // next entry, 8, needs a fourth bit and the end code 5 is written in 4 bits.
  im.data = gif_data_blocks(gif_pack_codes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 4}}));
  gif.images.push_back(im);
  ScratchDir dir;
  dir.write("picture.gif", encode_gif(gif));
  const RunResult r = run_vornex(dir, {"-if", "picture.gif"});
  EXPECT_EQ(r.err, listing("GIF_IMAGE", gif_keywords(2, 8, false)));
  Bytes expected(16, 0);
  expected[0] = 1;
  expected[1] = 2;
  expected[2] = 3;
  expect_picture(r, 2, 8, expected);
}

// What the decoder makes of a Clementine file's bytes from `offset` on.
Bytes clementine_pixels(const std::string& file, long offset, int lines, int samples) {
  Bytes block(static_cast<std::size_t>(lines * samples), 0);
  std::FILE* f = std::tmpfile();
  std::fwrite(file.data(), 1, file.size(), f);
  // The decoder reads from the stream's current position, so this skips the label. C also requires
  // a repositioning or flush between writing to a stream and reading from it.
  std::fseek(f, offset, SEEK_SET);
  vornex::decoders::decomp_clementine(block.data(), lines, samples, f);
  std::fclose(f);
  return block;
}

// The step is 4096 / q with q = scalef * entry / 64 rounded, so 256 and 128 give q 512 and step 8;
// max_error is larger for coarser steps.
struct ClementineCase {
  int lines;
  int samples;
  std::uint16_t scalef;
  std::uint16_t entry;
  int max_error;  // allowed distance from the source within whole bands
};

class ClementineEndToEnd : public testing::TestWithParam<ClementineCase> {};

// Two checks in one: the decoder called directly must come close to the source, and the binary
// must write the JPEG of exactly the decoder's pixels. The coding is lossy, so the source can't
// serve as the expected picture.
TEST_P(ClementineEndToEnd, ConvertsTheDecodedPixels) {
  const ClementineCase& c = GetParam();
  Bytes source(static_cast<std::size_t>(c.lines * c.samples));
  for (int y = 0; y < c.lines; ++y) {
    for (int x = 0; x < c.samples; ++x) {
      // Cells of 9 by 7 pixels hold ramps of alternating sign; x % 5 reaches 4, so values stay
      // between 128 - 80 and 128 + 80 and fit a byte.
      source[static_cast<std::size_t>(y * c.samples + x)] =
          static_cast<std::uint8_t>(128 + 100 * ((x / 9 + y / 7) % 2 == 0 ? 1 : -1) * (x % 5) / 5);
    }
  }
  const Bytes coded =
      encode_clementine(clementine_tables(c.scalef, c.entry), c.lines, c.samples, source);
  const std::vector<std::string> keywords = {
      "LINES = " + std::to_string(c.lines), "LINE_SAMPLES = " + std::to_string(c.samples),
      "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8", "ENCODING_TYPE = \"CLEM-JPEG\""};
  const int record_bytes = 512;
  // The offset below counts back from the end of the file, taking the data as padded to whole
  // records: 1000 coded bytes would fill 2 records, or 1024 bytes.
  const std::string file = attached_fixed(keywords, text_of(coded), record_bytes);
  // The data starts after the label records.
  const long offset = static_cast<long>(
      file.size() - ((coded.size() + record_bytes - 1) / record_bytes) * record_bytes);
  const Bytes expected = clementine_pixels(file, offset, c.lines, c.samples);
  // The decoded picture is close to the source over the whole bands.
  const int covered = (c.lines / 32) * 32 * c.samples;
  int worst = 0;
  for (int i = 0; i < covered; ++i) worst = std::max(worst, std::abs(expected[i] - source[i]));
  EXPECT_LE(worst, c.max_error);
  ScratchDir dir;
  dir.write("clem.img", file);
  const RunResult r = run_vornex(dir, {"-if", "clem.img"});
  EXPECT_EQ(r.err, listing("IMAGE", keywords));
  expect_picture(r, c.lines, c.samples, expected);
}

INSTANTIATE_TEST_SUITE_P(Images, ClementineEndToEnd,
                         testing::Values(ClementineCase{64, 384, 256, 128, 12},  // step 8
                                         ClementineCase{40, 13, 64, 255, 24},    // step 16
                                         ClementineCase{32, 64, 64, 100, 64}));  // step 41

// An HFD file: the label in variable-length records, then the histogram and one record
// per compressed line.
void put_record(std::string& out, const std::string& data) {
  // The length is 16 bits, low byte first, and leaves out the padding byte: 3 bytes of data are
  // stored as 03 00, the data and one zero. data must be shorter than 65536 bytes.
  out += static_cast<char>(data.size() & 0xFF);
  out += static_cast<char>((data.size() >> 8) & 0xFF);
  out += data;
  if (data.size() % 2 != 0) out += '\0';
}

// lines must not be empty, since the width comes from lines[0]. image_keywords is filled in for
// the caller, who builds the expected listing from it. One set of codes, made from the counts over
// all the lines, serves each line.
std::string hfd_file(const std::vector<Bytes>& lines, bool with_histogram,
                     std::vector<std::string>* image_keywords) {
  const HfdCounts counts = hfd_histogram(lines);
  const std::vector<std::string> codes = hfd_codes(counts);
  std::string hist;
  for (std::int32_t v : counts) put_le32(hist, static_cast<std::uint32_t>(v));  // VAX order
  const int samples = static_cast<int>(lines[0].size());
  *image_keywords = {"LINES = " + std::to_string(lines.size()),
                     "LINE_SAMPLES = " + std::to_string(samples), "SAMPLE_TYPE = UNSIGNED_INTEGER",
                     "SAMPLE_BITS = 8", "ENCODING_TYPE = \"HUFFMAN_FIRST_DIFFERENCE\""};
  // One record per label line; the histogram follows the label, then the lines.
  std::vector<std::string> label = {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = VARIABLE_LENGTH",
                                    "RECORD_BYTES = 2044", "", ""};
  label.emplace_back("OBJECT = IMAGE");
  for (const auto& k : *image_keywords) label.push_back("  " + k);
  label.emplace_back("END_OBJECT = IMAGE");
  if (with_histogram) {
    for (const char* k :
         {"OBJECT = ENCODING_HISTOGRAM", "  ITEMS = 511", "  ITEM_TYPE = VAX_INTEGER",
          "  ITEM_BITS = 32", "END_OBJECT = ENCODING_HISTOGRAM"}) {
      label.emplace_back(k);
    }
  }
  label.emplace_back("END");
  // Slots 3 and 4 were reserved as empty records, so filling them in leaves the count unchanged.
  // Records are numbered from 1: with a histogram the label takes 18, the histogram is record 19
  // and the first image line record 20.
  const std::size_t records = label.size();
  label[3] = with_histogram ? "^ENCODING_HISTOGRAM = " + std::to_string(records + 1)
                            : "NOTE = \"no histogram\"";
  label[4] = "^IMAGE = " + std::to_string(records + 2);
  std::string out;
  for (const auto& line : label) put_record(out, line);
  // Written even when the label doesn't name it, which keeps the ^IMAGE record number right in
  // both cases.
  put_record(out, hist);
  for (const auto& line : lines) put_record(out, text_of(hfd_encode_line(line, codes)));
  return out;
}

TEST(HfdEndToEnd, ConvertsTheDecodedLines) {
  std::mt19937 rng(17);
  std::vector<Bytes> lines(25, Bytes(60));
  for (auto& line : lines) {
    int p = static_cast<int>(rng() % 256);
    for (auto& px : line) {
      // Steps of -2 to 2 keep the differences small, but the mask lets a value wrap: 1 - 2 becomes
      // 255, a difference of 254.
      p = (p + static_cast<int>(rng() % 5) - 2) & 0xFF;
      px = static_cast<std::uint8_t>(p);
    }
  }
  std::vector<std::string> keywords;
  ScratchDir dir;
  dir.write("hfd.img", hfd_file(lines, true, &keywords));
  const RunResult r = run_vornex(dir, {"-if", "hfd.img"});
  EXPECT_EQ(r.err, listing("IMAGE", keywords));
  Bytes expected;
  // The coding loses nothing, so the source lines are the expected picture.
  for (const auto& line : lines) expected.insert(expected.end(), line.begin(), line.end());
  expect_picture(r, 25, 60, expected);
}

TEST(HfdEndToEnd, MissingHistogramFailsTheRead) {
  std::vector<std::string> keywords;
  ScratchDir dir;
  // The histogram record is still in the file; what is absent is the label's pointer and object
  // for it.
  dir.write("hfd.img", hfd_file({Bytes{1, 2, 3, 4}, Bytes{4, 3, 2, 1}}, false, &keywords));
  const RunResult r = run_vornex(dir, {"-if", "hfd.img"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_LT(r.exit_code, 128);
  EXPECT_NE(r.err.find("RyReadImage: couldn't find encoding histogram for HFD compressed image.\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace vornex::test
