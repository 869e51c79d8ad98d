// HFD compressed images end to end: the label, the encoding histogram and the lines all in
// variable-length records; histograms of each byte order; short, long and corrupt lines; missing
// and unusable histograms, through the real binary.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"
#include "support/image_files.h"

namespace vornex::test {
namespace {

const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";

// Builds the stderr text expected for a run that gets past the label. Each keyword must contain "
// = ", because the split does not check for a failed find. Values are cut to 30 characters, so a
// longer one is expected truncated.
std::string listing(const std::vector<std::string>& keywords) {
  std::string out = kPreamble + "\nOBJECT = IMAGE\n";
  for (const auto& k : keywords) {
    const auto eq = k.find(" = ");
    out += "   " + k.substr(0, eq) + " = " + k.substr(eq + 3, 30) + "\n";
  }
  return out + "\n\n";
}

using Lines = std::vector<std::vector<std::uint8_t>>;

// Joins the lines row after row with no padding, the order in which the tests hand pixels to
// encode_gray_jpeg.
std::vector<std::uint8_t> flat(const Lines& lines) {
  std::vector<std::uint8_t> out;
  for (const auto& l : lines) out.insert(out.end(), l.begin(), l.end());
  return out;
}

// A picture with smooth runs, steps both ways and wrap-around differences.
Lines picture(int lines, int samples) {
  Lines out;
  // A fixed seed gives the same picture on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int l = 0; l < lines; ++l) {
    std::vector<std::uint8_t> line;
    int v = (l * 37) % 256;
    for (int s = 0; s < samples; ++s) {
      // Every ninth sample jumps by 200 and the others move by -3 to 3. The cast comes before the
      // subtraction so that the small steps are signed.
      const int step = s % 9 == 8 ? 200 : static_cast<int>(rng() % 7) - 3;
      // The mask keeps values within 0 to 255 in both directions: 100 + 200 = 300 becomes 44, a
      // drop of 56, while 1 - 3 = -2 becomes 254.
      v = (v + step) & 0xFF;
      line.push_back(static_cast<std::uint8_t>(v));
    }
    out.push_back(line);
  }
  return out;
}

struct ByteOrderCase {
  const char* item_type;
  int histogram_record_bytes;
};

// GoogleTest finds this through the namespace of ByteOrderCase and uses it to print the parameter
// when a case fails.
std::ostream& operator<<(std::ostream& os, const ByteOrderCase& c) {
  return os << c.item_type << " in records of " << c.histogram_record_bytes;
}

// The histogram is 511 four-byte counts, 2044 bytes. Neither 999 nor 510 is a multiple of four, so
// a count straddles the record boundary: 999 leaves three bytes of a count at the end of the first
// record, 510 leaves two.
const ByteOrderCase kByteOrders[] = {
    {"VAX_INTEGER", 999},   // counts split across records
    {"LSB_INTEGER", 2044},  // the whole histogram in one record
    {"MSB_INTEGER", 999},
    {"MSB_INTEGER", 510},
};

class HfdHistograms : public testing::TestWithParam<ByteOrderCase> {};

TEST_P(HfdHistograms, DecodeThePicture) {
  const ByteOrderCase& c = GetParam();
  HfdLayout layout;
  layout.lines = picture(12, 30);
  layout.item_type = c.item_type;
  layout.histogram_record_bytes = c.histogram_record_bytes;
  const HfdFile file = hfd_file(layout);
  ScratchDir dir;
  dir.write("img.hfd", file.bytes);
  const RunResult r = run_vornex(dir, {"-if", "img.hfd"});
  // Checked before the exit code and without stopping, so a wrong listing is reported even when
  // the run also fails.
  EXPECT_EQ(r.err, listing(file.image_keywords));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(12, 30, flat(layout.lines))) << "the JPEG differs";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, HfdHistograms, testing::ValuesIn(kByteOrders));

// Counts that give a code for every difference of the picture plus a few others.
std::vector<std::int32_t> counts_for(const Lines& lines) {
  const HfdCounts h = hfd_histogram(lines);
  std::vector<std::int32_t> counts(h.begin(), h.end());
  // Index 255 stands for a difference of zero, and lower indexes for a pixel brighter than the one
  // before it. The two additions also guarantee two non-zero counts, the least from which a code
  // can be built, even for one-sample lines that have no differences.
  counts[255] += 10;  // unchanged pixels
  counts[254] += 3;   // one brighter
  return counts;
}

TEST(HfdLines, OneByteLinesHoldTheirFirstPixel) {
  // Lines of one sample: every record is the pixel alone.
  HfdLayout layout;
  layout.lines = {{7}, {200}, {0}, {255}};
  layout.counts = counts_for(layout.lines);
  const HfdFile file = hfd_file(layout);
  ScratchDir dir;
  dir.write("img.hfd", file.bytes);
  const RunResult r = run_vornex(dir, {"-if", "img.hfd"});
  EXPECT_EQ(r.err, listing(file.image_keywords));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(4, 1, {7, 200, 0, 255}));
}

TEST(HfdLines, ShortAndLongRecordsStayInsideTheirLine) {
  const Lines lines = {{50, 50, 51, 52}, {60, 60, 60, 60}, {60, 61, 61, 61}};
  HfdLayout layout;
  layout.lines = lines;
  layout.counts = counts_for(lines);
  // The codes must come from the same counts that go into the file, or the records encoded here
  // would not match the tree built from its histogram.
  HfdCounts counts{};
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = layout.counts[i];
  const std::vector<std::string> codes = hfd_codes(counts);
  // These records replace the encoding of the lines, which still set the 3 by 4 size. The second
  // holds 12 samples for a line of 4, and the expected third row, 60 61 61 61, shows that the
  // surplus does not spill into it.
  layout.coded = {
      {90},  // the first line is its first pixel alone; the rest stays zero
      hfd_encode_line({60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60},
                      codes),  // too long
      hfd_encode_line(lines[2], codes, 1),
  };
  const HfdFile file = hfd_file(layout);
  ScratchDir dir;
  dir.write("img.hfd", file.bytes);
  const RunResult r = run_vornex(dir, {"-if", "img.hfd"});
  EXPECT_EQ(r.err, listing(file.image_keywords));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(3, 4, {90, 0, 0, 0, 60, 60, 60, 60, 60, 61, 61, 61}));
}

TEST(HfdLines, CorruptBitStreamsGiveAPictureOfTheRightSize) {
  HfdLayout layout;
  layout.lines = picture(8, 64);
  std::mt19937 rng(11);
  for (int l = 0; l < 8; ++l) {
    // Lengths run from 1 to 120 bytes, so no record is empty and the streams vary widely around a
    // line of 64 samples.
    std::vector<std::uint8_t> junk(static_cast<std::size_t>(1 + rng() % 120));
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    layout.coded.push_back(junk);
  }
  const HfdFile file = hfd_file(layout);
  ScratchDir dir;
  dir.write("img.hfd", file.bytes);
  const RunResult r = run_vornex(dir, {"-if", "img.hfd"});
  // Random bits have no meaningful pixels to compare, so only a normal exit and the dimensions of
  // the decoded JPEG are checked.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto decoded = decode_jpeg(r.out);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 64);
  EXPECT_EQ(decoded->height, 8);
}

TEST(HfdRefusals, AMissingHistogramStopsTheRead) {
  HfdLayout layout;
  layout.lines = picture(3, 5);
  layout.with_histogram = false;
  const HfdFile file = hfd_file(layout);
  ScratchDir dir;
  dir.write("img.hfd", file.bytes);
  const RunResult r = run_vornex(dir, {"-if", "img.hfd"});
  EXPECT_EQ(r.exit_code, 16);
  // The listing is still expected in full, since the label is reported before the histogram is
  // looked for.
  EXPECT_EQ(r.err, listing(file.image_keywords) +
                       "RyReadImage: couldn't find encoding histogram for HFD "
                       "compressed image.\n"
                       "ERROR - Read image failed.\n");
  EXPECT_EQ(r.out, "");
}

TEST(HfdRefusals, AHistogramWithOneValueBuildsNoCode) {
  HfdLayout layout;
  layout.lines = {{5, 5, 5}, {9, 9, 9}};
  layout.counts = std::vector<std::int32_t>(511, 0);
  // Two lines of three equal pixels have two zero differences each, hence 4. With a single used
  // value there is nothing to branch on, so no tree exists.
  layout.counts[255] = 4;
  // Written by hand because no code table can be built to encode them; each record starts with its
  // line's first pixel.
  layout.coded = {{5, 0}, {9, 0}};
  const HfdFile file = hfd_file(layout);
  ScratchDir dir;
  dir.write("img.hfd", file.bytes);
  const RunResult r = run_vornex(dir, {"-if", "img.hfd"});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_EQ(r.err, listing(file.image_keywords) +
                       "RylCreateHFDTree: the histogram has fewer than two "
                       "non-zero counts; no "
                       "code can be built.\n"
                       "RyReadImage: RylCreateHFDTree returned NULL.\n"
                       "ERROR - Read image failed.\n");
}

TEST(HfdRefusals, HfdOutsideVariableLengthRecordsIsRefused) {
  const std::vector<std::string> keywords = {"LINES = 2", "LINE_SAMPLES = 2",
                                             "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8",
                                             "ENCODING_TYPE = HFD"};
  ScratchDir dir;
  // Four bytes are the complete 2 by 2 image at 8 bits, so the record format is what the refusal
  // is about, not a shortage of pixel data.
  dir.write("img.lbl", attached_fixed(keywords, std::string(4, '\x01'), 64));
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_EQ(r.err, listing(keywords) +
                       "RyReadImage: HFD compressed images are only supported "
                       "in variable-length "
                       "record files.\nERROR - Read image failed.\n");
}

}  // namespace
}  // namespace vornex::test
