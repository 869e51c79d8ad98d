// Image handles: opening with its refusals, line and pixel reads of uncompressed, HFD and
// previous-pixel images (repositioning forward and back, bands), rectangles, and the previous-pixel
// decoder with escapes split across records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "access/ry.h"
#include "label/tree_handle.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/image_files.h"
#include "support/message_capture.h"
#include "support/object_records.h"

namespace {

using vornex::TreeHandle;
using vornex::test::label_lines;
using vornex::test::MessageCapture;
using vornex::test::native16;
using vornex::test::ScratchDir;

using Handle = vornex::test::ImageRecord;
using Object = vornex::test::ObjectRecord;

// A parsed label file and its first image node.
struct Label {
  // Declared before image because the constructor's body searches the tree through it; image
  // points into that tree, so use it only while the Label lives.
  TreeHandle root;
  TEVTREE* image = nullptr;
  // A label that does not parse leaves both members null instead of throwing, so tests that might
  // meet one assert on image before opening it.
  explicit Label(const std::string& path) : root(RyParseLabelFile(path.c_str(), nullptr, 1, 1)) {
    if (root) image = TevFindObject(root.get(), "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  }
};

// The file keywords stand before the pointer and outside the IMAGE object, where they describe the
// records of the data file. The image keywords go inside the object. Tests with a second data file
// or a byte offset pass their own pointer line.
std::string detached(const std::vector<std::string>& file_keywords,
                     const std::vector<std::string>& image_keywords,
                     const std::string& pointer = "^IMAGE = \"img.dat\"") {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3"};
  lines.insert(lines.end(), file_keywords.begin(), file_keywords.end());
  lines.push_back(pointer);
  lines.emplace_back("OBJECT = IMAGE");
  for (const auto& k : image_keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  lines.emplace_back("END");
  return label_lines(lines);
}

// A missing or unreadable keyword gives -999 rather than a test failure here, so the caller's
// EXPECT_EQ shows it. No test may expect -999 as a real value.
long keyword(TEVTREE* node, const char* name) {
  std::int32_t v = -999;
  if (RyKwdValuetoLong(name, node, &v) != 0) return -999;
  return v;
}

std::string text_keyword(TEVTREE* node, const char* name) {
  char* v = nullptr;
  return RyKwdValuetoStr(name, node, &v) == 0 && v != nullptr ? std::string(v) : "<none>";
}

// The length comes from size, not from a terminator, so zero bytes within the pixels are compared
// too. The record must hold data: data_ptr is not checked for null.
std::string delivered(const RY_Object* r) {
  return std::string(reinterpret_cast<const char*>(r->data_ptr), static_cast<std::size_t>(r->size));
}

// Returns the live state, not a copy: what a test writes through it changes how the next read on
// the handle behaves. It needs a record that came from a successful RyOpenImage.
image_handle& state_of(const Handle& h) { return *static_cast<image_handle*>(h->appl1); }

// The default of 16 bits is the one width that opens; the refusal cases pass 8 to see it turned
// down.
std::vector<std::string> pp_keywords(int lines, int samples, int bits = 16) {
  return {"LINES = " + std::to_string(lines), "LINE_SAMPLES = " + std::to_string(samples),
          "SAMPLE_TYPE = MSB_INTEGER", "SAMPLE_BITS = " + std::to_string(bits),
          "ENCODING_TYPE = PREVIOUS_PIXEL"};
}

// ---- Previous-pixel decoding ----

// Escapes, differences both ways, a negative absolute value and 16-bit wrapping.
const std::string kPpStream =
    std::string("\xff\x01\x00\x80\x7e\xff\xff\xfe\x7e\xff\x7f\xff\x80\x7f", 14);
// Traced through kPpStream: ff 01 00 is an absolute 256; 80 adds 1 (0x80 - 0x7f) and 7e takes 1
// off; ff ff fe is an absolute -2, and 7e makes it -3; ff 7f ff is 32767, which 80 wraps to
// -32768, and 7f repeats that.
const std::vector<std::int16_t> kPpSamples = {256, 257, 256, -2, -3, 32767, -32768, -32768};

// One way of cutting the same 14 coded bytes into records. The decoder must carry a half-read
// escape over from one record to the next, so no cut may change the samples.
struct RecordCase {
  const char* what;
  std::vector<std::string> file_keywords;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its description
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const RecordCase& c) { return os << c.what; }

// With 2 bytes a record the stream falls into ff 01, 00 80, 7e ff and so on, so the low byte of
// the first escape opens the second record. With 3 bytes the second record is 80 7e ff, and both
// value bytes come from the third.
const RecordCase kRecordCases[] = {
    {"one byte a record: every escape split", {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 1"}},
    {"escape and high byte end a record", {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 2"}},
    {"escape alone ends a record", {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 3"}},
    {"records of 5", {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 5"}},
    {"one record", {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 14"}},
    {"undefined records", {"RECORD_TYPE = UNDEFINED"}},
};

class PreviousPixelRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(PreviousPixelRecords, DecodeTheSameSamples) {
  const RecordCase& c = GetParam();
  ScratchDir dir;
  dir.write("img.lbl", detached(c.file_keywords, pp_keywords(2, 4)));
  std::string data = kPpStream;
  // The padding lets the record holding the 14th byte be read in full: records of 3 and of 5 bytes
  // both run to byte 15. The value 7f is a zero difference, so decoding it could not upset the
  // samples before it.
  data.resize(20, '\x7f');  // whole records; unchanged samples after the image
  dir.write("img.dat", data);
  Label label(dir.file("img.lbl"));
  ASSERT_NE(label.image, nullptr);
  // Started after the label is parsed, so the empty text expected below covers opening and reading
  // alone.
  MessageCapture messages;
  Handle h(RyOpenImage(label.image, 1));
  ASSERT_TRUE(h) << messages.text();
  Object all(RyReadPartialImage(h.get(), 1, 2, 1, 4));
  ASSERT_TRUE(all) << messages.text();
  EXPECT_EQ(messages.text(), "");
  // The negative samples appear as their 16-bit patterns: 0xFFFE is -2, 0xFFFD is -3 and 0x8000 is
  // -32768.
  EXPECT_EQ(delivered(all.get()), native16({256, 257, 256, 0xFFFE, 0xFFFD, 32767, 0x8000, 0x8000}))
      << c.what;
  // The file holds the high byte first, but samples are delivered in the machine's own order and
  // the keyword follows them. The expected value assumes a little-endian host.
  EXPECT_EQ(text_keyword(all->tevtree, "SAMPLE_TYPE"), "LSB_INTEGER");
  EXPECT_EQ(keyword(all->tevtree, "LINES"), 2);
  EXPECT_EQ(keyword(all->tevtree, "LINE_SAMPLES"), 4);
  // The delivered samples are decoded, so a leftover ENCODING_TYPE would misdescribe them.
  EXPECT_EQ(text_keyword(all->tevtree, "ENCODING_TYPE"), "<none>");
}

INSTANTIATE_TEST_SUITE_P(Organisations, PreviousPixelRecords, testing::ValuesIn(kRecordCases));

// An image of `lines` x `samples` 16-bit samples 1000 + 7 x index, previous-pixel coded in
// fixed-length records of `record_bytes`.
struct PpImage {
  // Being the first member it is destroyed last, after the label that was parsed from its files.
  ScratchDir dir;
  // The expected pixels, row by row, in host order and as they were before coding.
  std::vector<std::int16_t> samples;
  // Held by pointer because the label can be parsed only once the constructor's body has written
  // the files.
  std::unique_ptr<Label> label;
  // Opening the handle is left to each test, which goes through label->image.
  PpImage(int lines, int samples_per_line, int record_bytes) {
    for (int i = 0; i < lines * samples_per_line; ++i) {
      // The first values are 1000, 1007, 1314 and 1021. A step of 7 fits a one-byte difference,
      // but steps of +307 and -293 do not, so the stream mixes differences with escapes.
      samples.push_back(static_cast<std::int16_t>(1000 + 7 * i + (i % 3 == 2 ? 300 : 0)));
    }
    std::string data = vornex::test::previous_pixel_bytes(samples);
    // Rounds the size up to whole records: with records of 4 bytes, 24 stays 24 and 25 becomes 28.
    // The added 7f bytes are zero differences.
    data.resize((data.size() + record_bytes - 1) / record_bytes * record_bytes, '\x7f');
    dir.write("img.lbl", detached({"RECORD_TYPE = FIXED_LENGTH",
                                   "RECORD_BYTES = " + std::to_string(record_bytes)},
                                  pp_keywords(lines, samples_per_line)));
    dir.write("img.dat", data);
    label = std::make_unique<Label>(dir.file("img.lbl"));
  }
  // Line and sample count from 1. The line width is not stored, so per_line must equal the
  // samples_per_line given to the constructor: at(5, 1, 2) is index 8.
  std::int16_t at(int line, int sample, int per_line) const {
    return samples[static_cast<std::size_t>((line - 1) * per_line + sample - 1)];
  }
};

// Copied with memcpy because data_ptr is a byte pointer that need not be aligned for a 16-bit
// read. The value is taken in host order.
std::int16_t first_pixel(const RY_Object* r) {
  std::int16_t v = 0;
  std::memcpy(&v, r->data_ptr, 2);
  return v;
}

TEST(RyReadImagePixels, PreviousPixelRewindsForAnEarlierSample) {
  PpImage img(5, 2, 4);
  Handle h(RyOpenImage(img.label->image, 1));
  ASSERT_TRUE(h);
  ASSERT_GT(RyReadImagePixels(h.get(), 5, 1), 0);
  EXPECT_EQ(first_pixel(h.get()), img.at(5, 1, 2));
  EXPECT_EQ(state_of(h).current_line, 6) << "the whole image was decoded";
  // Kept so that the next read can show that the file was repositioned, not merely that the pixel
  // came out right.
  const std::int64_t end_position = h->stream_id->current_position;

  // Each sample is coded against the one before it, so an earlier sample cannot be reached by
  // stepping back; the decoder has to start over from the first escape.
  ASSERT_GT(RyReadImagePixels(h.get(), 1, 2), 0);
  EXPECT_EQ(first_pixel(h.get()), img.at(1, 2, 2));
  EXPECT_LT(h->stream_id->current_position, end_position) << "decoded again from the start";
  EXPECT_EQ(state_of(h).current_line, 2);

  // Forward again, within and past the buffer.
  ASSERT_GT(RyReadImagePixels(h.get(), 3, 2), 0);
  EXPECT_EQ(first_pixel(h.get()), img.at(3, 2, 2));
  ASSERT_GT(RyReadImagePixels(h.get(), 2, 1), 0);
  EXPECT_EQ(first_pixel(h.get()), img.at(2, 1, 2));
}

TEST(RyReadImagePixels, PreviousPixelDeliversTheRestOfTheRecordFromAMiddleSample) {
  ScratchDir dir;
  std::vector<std::int16_t> samples;
  // Values run from -100 to 340 in steps of 40, small enough for one-byte differences after the
  // first sample.
  for (int i = 0; i < 12; ++i) samples.push_back(static_cast<std::int16_t>(i * 40 - 100));
  dir.write("img.lbl", detached({"RECORD_TYPE = UNDEFINED"}, pp_keywords(3, 4)));
  dir.write("img.dat", vornex::test::previous_pixel_bytes(samples));
  Label label(dir.file("img.lbl"));
  Handle h(RyOpenImage(label.image, 1));
  ASSERT_TRUE(h);
  // The pixels run on past the end of line 2: the record holds the whole image.
  EXPECT_EQ(RyReadImagePixels(h.get(), 2, 3), 6);
  std::vector<std::uint16_t> rest;
  for (int i = 6; i < 12; ++i) rest.push_back(static_cast<std::uint16_t>(samples[i]));
  EXPECT_EQ(delivered(h.get()), native16(rest));
  // This is the number of pixels delivered, not the 4 samples of an image line; FIRST_LINE and
  // FIRST_SAMPLE tell where the run begins.
  EXPECT_EQ(keyword(h->tevtree, "LINE_SAMPLES"), 6);
  EXPECT_EQ(keyword(h->tevtree, "FIRST_LINE"), 2);
  EXPECT_EQ(keyword(h->tevtree, "FIRST_SAMPLE"), 3);
  EXPECT_EQ(h->is_in_memory, 1);

  // A rectangle inside it follows the image's layout through the delivered run.
  Object part(RyReadPartialImage(h.get(), 1, 3, 2, 3));
  ASSERT_TRUE(part);
  // Samples 2 and 3 of each 4-sample line are indexes 1 and 2, 5 and 6, 9 and 10. Stepping by the
  // handle's current LINE_SAMPLES of 6 instead of the image's 4 would pick the wrong ones.
  EXPECT_EQ(
      delivered(part.get()),
      native16({static_cast<std::uint16_t>(samples[1]), static_cast<std::uint16_t>(samples[2]),
                static_cast<std::uint16_t>(samples[5]), static_cast<std::uint16_t>(samples[6]),
                static_cast<std::uint16_t>(samples[9]), static_cast<std::uint16_t>(samples[10])}));
}

TEST(RyReadImagePixels, PreviousPixelFailuresLeaveTheHandleUsable) {
  ScratchDir dir;
  dir.write("bad.lbl",
            detached({"RECORD_TYPE = UNDEFINED"}, pp_keywords(1, 3), "^IMAGE = \"bad.dat\""));
  // The stream must open with an escape, since a difference has no earlier sample to build on; 0a
  // in that place is refused.
  dir.write("bad.dat", std::string("\x0a\x80\x80", 3));
  // The stream ends after the high byte of an escape.
  dir.write("cut.lbl", detached({"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 2"},
                                pp_keywords(1, 3), "^IMAGE = \"cut.dat\""));
  // The records are ff 01, 00 80 and ff 01. They code 256 and 257 and then an escape whose low
  // byte is absent, while the label promises three samples.
  dir.write("cut.dat", std::string("\xff\x01\x00\x80\xff\x01", 6));

  Label bad(dir.file("bad.lbl"));
  Handle hb(RyOpenImage(bad.image, 1));
  ASSERT_TRUE(hb);
  MessageCapture messages;
  // The second attempt must fail in just the same way: a first failure may not leave the decoder
  // further on in the stream, where it would meet other bytes.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(RyReadImagePixels(hb.get(), 1, 1), 0);
    EXPECT_EQ(messages.text(),
              "RyReadImagePixels: first byte in Previous "
              "Pixel compressed data was not a 255.\n");
    messages.clear();
  }

  Label cut(dir.file("cut.lbl"));
  Handle hc(RyOpenImage(cut.image, 1));
  ASSERT_TRUE(hc);
  // Sample 3 needs the low byte of the second escape, so the decoder asks for a fourth record and
  // the stream reports an error.
  EXPECT_EQ(RyReadImagePixels(hc.get(), 1, 3), 0);
  EXPECT_EQ(messages.text(), "RyReadImagePixels: RylReadStream returned error, aborting.\n");
  messages.clear();
  // After the failure an earlier sample can still be decoded. Record one completes no sample and
  // record two completes both 256 and 257, hence a count of 2.
  ASSERT_EQ(RyReadImagePixels(hc.get(), 1, 1), 2);
  EXPECT_EQ(delivered(hc.get()), native16({256, 257}));
  EXPECT_EQ(messages.text(), "");
}

// ---- Uncompressed lines ----

std::string ramp(int count, int start = 0) {
  // Consecutive byte values from start upwards: ramp(4, 37) is 37, 38, 39, 40. The tests use it
  // both to fill files and to state the pixels they expect.
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(start + i);
  return s;
}

struct Plain8 {
  ScratchDir dir;
  std::unique_ptr<Label> label;
  // 4 lines of 10 8-bit samples; sample (l, s) holds 10 l + s.
  Plain8() {
    std::string data;
    for (int l = 1; l <= 4; ++l) data += ramp(10, 10 * l + 1);
    dir.write("img.lbl",
              vornex::test::attached_fixed({"LINES = 4", "LINE_SAMPLES = 10",
                                            "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"},
                                           data, 10));
    label = std::make_unique<Label>(dir.file("img.lbl"));
  }
};

TEST(RyReadPartialImage, CutsARectangleOutOfAnUncompressedImage) {
  Plain8 img;
  Handle h(RyOpenImage(img.label->image, 1));
  ASSERT_TRUE(h);
  Object part(RyReadPartialImage(h.get(), 2, 3, 4, 5));
  ASSERT_TRUE(part);
  EXPECT_EQ(delivered(part.get()), std::string("\x18\x19\x22\x23", 4));
  EXPECT_EQ(part->is_in_memory, 1);
  // The rectangle is a plain record in memory with no reading state or stream, so it cannot serve
  // as an image handle for further reads.
  EXPECT_EQ(part->appl1, nullptr);
  EXPECT_EQ(part->stream_id, nullptr);
  // LINES and LINE_SAMPLES give the size of the rectangle, FIRST_LINE and FIRST_SAMPLE its place,
  // and the SOURCE_ keywords the size of the image it was cut from.
  EXPECT_EQ(keyword(part->tevtree, "LINES"), 2);
  EXPECT_EQ(keyword(part->tevtree, "LINE_SAMPLES"), 2);
  EXPECT_EQ(keyword(part->tevtree, "FIRST_LINE"), 2);
  EXPECT_EQ(keyword(part->tevtree, "FIRST_SAMPLE"), 4);
  EXPECT_EQ(keyword(part->tevtree, "SOURCE_LINES"), 4);
  EXPECT_EQ(keyword(part->tevtree, "SOURCE_LINE_SAMPLES"), 10);
}

TEST(RyReadImagePixels, UncompressedLinesInAnyOrderFromAnySample) {
  Plain8 img;
  Handle h(RyOpenImage(img.label->image, 1));
  ASSERT_TRUE(h);
  // Before the first read the handle describes an empty line and holds no pixels, so data_ptr must
  // not be used until a read has succeeded.
  EXPECT_EQ(keyword(h->tevtree, "LINES"), 1);
  EXPECT_EQ(keyword(h->tevtree, "LINE_SAMPLES"), 0);
  EXPECT_EQ(h->data_ptr, nullptr);
  EXPECT_EQ(h->is_in_memory, 0);

  // Without compression a read stops at the end of its line: samples 7 to 10 make 4 pixels.
  EXPECT_EQ(RyReadImagePixels(h.get(), 3, 7), 4);
  EXPECT_EQ(delivered(h.get()), ramp(4, 37));
  EXPECT_EQ(keyword(h->tevtree, "LINE_SAMPLES"), 4);
  EXPECT_EQ(keyword(h->tevtree, "FIRST_LINE"), 3);
  EXPECT_EQ(keyword(h->tevtree, "FIRST_SAMPLE"), 7);
  // The state names the line that the file position has reached, one past the line delivered.
  // Later reads move on or back from there.
  EXPECT_EQ(state_of(h).current_line, 4);

  EXPECT_EQ(RyReadImagePixels(h.get(), 1, 1), 10);  // backwards
  EXPECT_EQ(delivered(h.get()), ramp(10, 11));
  EXPECT_EQ(RyReadImagePixels(h.get(), 4, 10), 1);  // forwards over a line
  EXPECT_EQ(delivered(h.get()), ramp(1, 50));
  EXPECT_EQ(RyReadImagePixels(h.get(), 4, 1), 10);  // the same line again
  EXPECT_EQ(delivered(h.get()), ramp(10, 41));
}

// ---- Bands ----

struct BandCase {
  // The what text labels the case in failures; band counts from 1 and is the one handed to
  // RyOpenImage.
  const char* what;
  const char* storage;
  int bands;
  int band;
  int bits;  // 8: unsigned bytes; 16: MSB_INTEGER
};

std::ostream& operator<<(std::ostream& os, const BandCase& c) { return os << c.what; }

const BandCase kBandCases[] = {
    {"line interleaved, band 2 of 2", "LINE_INTERLEAVED", 2, 2, 8},
    {"line interleaved, band 1 of 3", "LINE_INTERLEAVED", 3, 1, 8},
    {"line interleaved 16-bit, band 2 of 3", "LINE_INTERLEAVED", 3, 2, 16},
    {"sample interleaved, band 2 of 3", "SAMPLE_INTERLEAVED", 3, 2, 8},
    {"sample interleaved 16-bit, band 3 of 3", "SAMPLE_INTERLEAVED", 3, 3, 16},
    {"band sequential, band 3 of 3", "BAND_SEQUENTIAL", 3, 3, 8},
    {"band sequential 16-bit, band 2 of 2", "BAND_SEQUENTIAL", 2, 2, 16},
};

class Bands : public testing::TestWithParam<BandCase> {};

TEST_P(Bands, DeliverOnlyTheirBand) {
  const BandCase& c = GetParam();
  constexpr int kLines = 3;
  constexpr int kSamples = 4;
  // Band 1 gives 61 to 84, band 2 gives 111 to 134 and band 3 gives 161 to 184. The ranges do not
  // overlap, so a pixel from another band is noticed, and the largest still fits in a byte.
  auto value = [](int band, int line, int sample) { return band * 50 + line * 10 + sample; };
  auto put = [&](std::string& out, int v) {
    if (c.bits == 16) {
      // Scaling by 100 puts something in both bytes, so a missed byte swap shows: 61 becomes 6100,
      // or 17 d4. The largest, 18400, stays inside a signed 16-bit sample.
      vornex::test::put_be16(out, static_cast<std::uint16_t>(v * 100));
    } else {
      out += static_cast<char>(v);
    }
  };
  std::string data;
  const std::string storage = c.storage;
  // The nesting of the loops is the storage order: band, line, sample here; line, band, sample
  // when line interleaved; line, sample, band when sample interleaved.
  if (storage == "BAND_SEQUENTIAL") {
    for (int b = 1; b <= c.bands; ++b)
      for (int l = 1; l <= kLines; ++l)
        for (int s = 1; s <= kSamples; ++s) put(data, value(b, l, s));
  } else if (storage == "LINE_INTERLEAVED") {
    for (int l = 1; l <= kLines; ++l)
      for (int b = 1; b <= c.bands; ++b)
        for (int s = 1; s <= kSamples; ++s) put(data, value(b, l, s));
  } else {
    for (int l = 1; l <= kLines; ++l)
      for (int s = 1; s <= kSamples; ++s)
        for (int b = 1; b <= c.bands; ++b) put(data, value(b, l, s));
  }
  auto expected_line = [&](int l) {
    std::string out;
    for (int s = 1; s <= kSamples; ++s) {
      if (c.bits == 16) {
        // The file is written with the high byte first, but delivered samples are expected in host
        // order, so this does not reuse put.
        out += native16({static_cast<std::uint16_t>(value(c.band, l, s) * 100)});
      } else {
        out += static_cast<char>(value(c.band, l, s));
      }
    }
    return out;
  };

  ScratchDir dir;
  dir.write(
      "img.lbl",
      vornex::test::attached_fixed(
          {"LINES = 3", "LINE_SAMPLES = 4",
           std::string("SAMPLE_TYPE = ") + (c.bits == 16 ? "MSB_INTEGER" : "UNSIGNED_INTEGER"),
           "SAMPLE_BITS = " + std::to_string(c.bits), "BANDS = " + std::to_string(c.bands),
           std::string("BAND_STORAGE_TYPE = ") + c.storage},
          data, 16));
  Label label(dir.file("img.lbl"));
  MessageCapture messages;
  Handle h(RyOpenImage(label.image, c.band));
  ASSERT_TRUE(h) << messages.text();
  // The order covers a skip ahead, a step back, the following line and the same line again, each
  // of which must also step over the other bands' bytes.
  for (int l : {3, 1, 2, 2}) {
    ASSERT_EQ(RyReadImagePixels(h.get(), l, 1), kSamples) << c.what << " line " << l;
    EXPECT_EQ(delivered(h.get()), expected_line(l)) << c.what << " line " << l;
  }
  Object all(RyReadPartialImage(h.get(), 1, kLines, 1, kSamples));
  ASSERT_TRUE(all);
  EXPECT_EQ(delivered(all.get()), expected_line(1) + expected_line(2) + expected_line(3)) << c.what;
  // The handle describes a single band, so BANDS is gone. The label gave no LINE_PREFIX_BYTES, so
  // one found here would have been left by the reader itself.
  EXPECT_EQ(text_keyword(h->tevtree, "BANDS"), "<none>");
  EXPECT_EQ(text_keyword(h->tevtree, "LINE_PREFIX_BYTES"), "<none>");
  EXPECT_EQ(keyword(all->tevtree, "LINES"), kLines);
  EXPECT_EQ(keyword(all->tevtree, "LINE_SAMPLES"), kSamples);
  // Single-byte samples have no byte order to convert, so the type is checked for 16 bits alone.
  if (c.bits == 16) {
    EXPECT_EQ(text_keyword(all->tevtree, "SAMPLE_TYPE"), "LSB_INTEGER");
  }
  EXPECT_EQ(messages.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, Bands, testing::ValuesIn(kBandCases));

TEST(RyOpenImage, ABandSequentialBandStartsAfterTheBandsBeforeIt) {
  ScratchDir dir;
  dir.write("img.lbl",
            detached({"RECORD_TYPE = UNDEFINED"},
                     {"LINES = 100", "LINE_SAMPLES = 200", "SAMPLE_TYPE = UNSIGNED_INTEGER",
                      "SAMPLE_BITS = 8", "BANDS = 3", "BAND_STORAGE_TYPE = BAND_SEQUENTIAL"},
                     "^IMAGE = (\"img.dat\", 5 <BYTES>)"));
  // Four filler bytes stand ahead of the image, because the pointer's byte 5 counts from 1 and so
  // means offset 4.
  std::string data(4, '\xee');
  // Each band is 20000 bytes filled with its own number, so any pixel tells which band it came
  // from.
  for (int b = 1; b <= 3; ++b) data += std::string(200 * 100, static_cast<char>(b));
  dir.write("img.dat", data);
  Label label(dir.file("img.lbl"));
  Handle h(RyOpenImage(label.image, 2));
  ASSERT_TRUE(h);
  // Opening already moves the file to band 2: 4 + 20000 = 20004. The file_offset below stays at 4,
  // the start of the whole image and not of the band.
  EXPECT_EQ(h->stream_id->current_position, 4 + 200 * 100);
  EXPECT_EQ(state_of(h).file_offset, 4);
  EXPECT_EQ(state_of(h).band, 2);
  // The last pixel of band 2 touches band 3 and the first touches band 1, so an offset wrong by a
  // single byte would show as 3 or 1.
  ASSERT_EQ(RyReadImagePixels(h.get(), 100, 200), 1);
  EXPECT_EQ(h->data_ptr[0], 2);
  ASSERT_EQ(RyReadImagePixels(h.get(), 1, 1), 200);
  EXPECT_EQ(delivered(h.get()), std::string(200, '\x02'));
}

// ---- HFD lines ----

TEST(RyReadImagePixels, HfdLinesInAnyOrderWithShortAndLongRecords) {
  const std::vector<std::vector<std::uint8_t>> lines = {{10, 11, 12, 13, 14, 15},
                                                        {20, 20, 20, 19, 18, 18},
                                                        {200, 201, 201, 201, 200, 10},
                                                        {10, 11, 12, 13, 14, 15}};
  vornex::test::HfdLayout layout;
  layout.lines = lines;
  // The codes come from the histogram of the four lines above, so the lines encoded below should
  // use pixel differences that occur there. The overlong fourth line has steps of +1, which do.
  const std::vector<std::string> codes =
      vornex::test::hfd_codes(vornex::test::hfd_histogram(lines));
  layout.coded = {
      vornex::test::hfd_encode_line(lines[0], codes),
      {33},  // a one-byte line: its first pixel alone
      vornex::test::hfd_encode_line(lines[2], codes),
      // more codes than the line has samples: the line is cut at its end
      vornex::test::hfd_encode_line({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, codes, 1),
  };
  ScratchDir dir;
  dir.write("img.hfd", vornex::test::hfd_file(layout).bytes);
  Label label(dir.file("img.hfd"));
  ASSERT_NE(label.image, nullptr);
  MessageCapture messages;
  Handle h(RyOpenImage(label.image, 1));
  ASSERT_TRUE(h) << messages.text();
  // One decoded line: 6 samples of one byte, whatever the length of the coded record.
  EXPECT_EQ(state_of(h).line_buffer_bytes, 6);
  auto as_text = [](const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); };
  for (int l : {3, 1, 4, 2, 3}) {
    ASSERT_EQ(RyReadImagePixels(h.get(), l, 1), 6) << "line " << l;
    const std::string expected =
        l == 2 ? std::string("\x21\0\0\0\0\0", 6) : as_text(lines[static_cast<std::size_t>(l - 1)]);
    EXPECT_EQ(delivered(h.get()), expected) << "line " << l;
  }
  Object part(RyReadPartialImage(h.get(), 3, 4, 5, 6));
  ASSERT_TRUE(part);
  EXPECT_EQ(delivered(part.get()), std::string("\xc8\x0a\x0e\x0f", 4));
  EXPECT_EQ(messages.text(), "");
}

// ---- Refusals ----

struct OpenRefusal {
  const char* what;
  std::vector<std::string> file_keywords;
  std::vector<std::string> image_keywords;
  int band;
  // Null marks the case without a data file: the test then writes no img.dat and looks for a
  // fragment of the message instead of comparing the whole.
  const char* message;
};

std::ostream& operator<<(std::ostream& os, const OpenRefusal& c) { return os << c.what; }

// These lists must stay above kOpenRefusals, whose initialiser copies them: globals in one source
// file are initialised in the order they are written.
const std::vector<std::string> kFixed = {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 8"};
const std::vector<std::string> kVariable = {"RECORD_TYPE = VARIABLE_LENGTH", "RECORD_BYTES = 8"};
const std::vector<std::string> kPlain = {"LINES = 2", "LINE_SAMPLES = 4",
                                         "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"};

// Takes base by value, so the shared lists stay unchanged. It appends without replacing, so cases
// that alter a keyword already in kPlain write out their whole list.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Keep each row to one fault where possible, since the exact message is compared and a second
// fault could be reported first. In the oversized case 2147483647 squared times 4 bytes is about
// 1.8e19, beyond the signed 64-bit limit of about 9.2e18. The histogram case uses variable-length
// records to get past the HFD record check.
const OpenRefusal kOpenRefusals[] = {
    {"uncompressed in variable-length records", kVariable, kPlain, 1,
     "RyOpenImage does not support variable-length record files  except for "
     "HFD compressed "
     "images.\n"},
    {"previous pixel in variable-length records", kVariable, pp_keywords(2, 4), 1,
     "RyOpenImage does not support variable-length record files  except for "
     "HFD compressed "
     "images.\n"},
    {"HFD in fixed-length records", kFixed,
     with(kPlain, {"ENCODING_TYPE = HUFFMAN_FIRST_DIFFERENCE"}), 1,
     "RyOpenImage: HFD compressed images are only supported in variable-length "
     "record files.\n"},
    {"previous pixel with line prefix bytes", kFixed,
     with(pp_keywords(2, 4), {"LINE_PREFIX_BYTES = 2"}), 1,
     "RyOpenImage: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported "
     "for multiband or "
     "Previous Pixel compressed images.\n"},
    {"bands with line suffix bytes", kFixed,
     with(kPlain, {"BANDS = 2", "BAND_STORAGE_TYPE = LINE_INTERLEAVED", "LINE_SUFFIX_BYTES = 1"}),
     1,
     "RyOpenImage: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported "
     "for multiband or "
     "Previous Pixel compressed images.\n"},
    {"compressed bands", kFixed,
     with(pp_keywords(2, 4), {"BANDS = 2", "BAND_STORAGE_TYPE = BAND_SEQUENTIAL"}), 1,
     "RyOpenImage Compressed multi-band images not supported!\n"},
    {"previous pixel of 8 bits", kFixed, pp_keywords(2, 4, 8), 1,
     "RyOpenImage: Previous Pixel compressed images must have 16 SAMPLE_BITS, "
     "not 8.\n"},
    {"Clementine pictures are read whole", kFixed, with(kPlain, {"ENCODING_TYPE = CLEM-JPEG"}), 1,
     "RyOpenImage: unsupported compression type: 4.\n"},
    {"a band beyond the bands", kFixed,
     with(kPlain, {"BANDS = 2", "BAND_STORAGE_TYPE = BAND_SEQUENTIAL"}), 3,
     "RyOpenImage: out of range band value.\n"},
    {"no lines",
     kFixed,
     {"LINES = 0", "LINE_SAMPLES = 4", "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"},
     1,
     "RyOpenImage: LINES = 0 and LINE_SAMPLES = 4 do not describe an image.\n"},
    {"samples narrower than a byte",
     kFixed,
     {"LINES = 2", "LINE_SAMPLES = 4", "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 4"},
     1,
     "RyOpenImage: SAMPLE_BITS = 4 is not supported.\n"},
    {"an image whose bytes pass the 64-bit positions",
     kFixed,
     {"LINES = 2147483647", "LINE_SAMPLES = 2147483647", "SAMPLE_TYPE = UNSIGNED_INTEGER",
      "SAMPLE_BITS = 32"},
     1,
     "RyOpenImage: LINES = 2147483647 and LINE_SAMPLES = 2147483647 make an image too "
     "large to hold.\n"},
    {"HFD without an encoding histogram", kVariable, with(kPlain, {"ENCODING_TYPE = HFD"}), 1,
     "RyOpenImage: couldn't find encoding histogram for HFD compressed "
     "image.\n"},
    {"a missing data file", {"RECORD_TYPE = UNDEFINED"}, kPlain, 1, nullptr},
};

class OpenRefusals : public testing::TestWithParam<OpenRefusal> {};

TEST_P(OpenRefusals, ReturnNullWithTheirMessage) {
  const OpenRefusal& c = GetParam();
  ScratchDir dir;
  dir.write("img.lbl", detached(c.file_keywords, c.image_keywords));
  // With a data file in place, the refusal has to come from the label's contents and not from a
  // failed search for the file.
  if (c.message != nullptr) dir.write("img.dat", std::string(64, '\xff'));
  Label label(dir.file("img.lbl"));
  ASSERT_NE(label.image, nullptr);
  MessageCapture messages;
  EXPECT_EQ(RyOpenImage(label.image, c.band), nullptr) << c.what;
  if (c.message != nullptr) {
    // Comparing the full text also shows that the refusal is reported once, with no further
    // messages after it.
    EXPECT_EQ(messages.text(), c.message) << c.what;
  } else {
    EXPECT_NE(messages.text().find("RyGetFileKeywords: couldn't find"), std::string::npos)
        << messages.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenRefusals, testing::ValuesIn(kOpenRefusals));

TEST(RyOpenImage, RemovesTheImagesChildObjectsAndAddsSampleBits) {
  ScratchDir dir;
  dir.write("img.lbl",
            label_lines({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED", "^IMAGE = \"img.dat\"",
                         "OBJECT = IMAGE", "  LINES = 1", "  LINE_SAMPLES = 2",
                         "  SAMPLE_TYPE = UNSIGNED_INTEGER", "  OBJECT = COLUMN", "    NAME = X",
                         "  END_OBJECT = COLUMN", "END_OBJECT = IMAGE", "END"}));
  dir.write("img.dat", std::string("\x05\x06", 2));
  Label label(dir.file("img.lbl"));
  Handle h(RyOpenImage(label.image, 7));  // the band of a one-band image is 1
  ASSERT_TRUE(h);
  // Opening edits the caller's own label tree: the COLUMN child is gone, and SAMPLE_BITS, which
  // the label lacked, now reads 8. Code that needs the children must take what it wants before
  // opening.
  EXPECT_EQ(label.image->first_child, nullptr);
  EXPECT_EQ(keyword(label.image, "SAMPLE_BITS"), 8);
  EXPECT_EQ(RyReadImagePixels(h.get(), 1, 2), 1);
  EXPECT_EQ(delivered(h.get()), "\x06");
}

TEST(RyReadImagePixels, RefusesBadRequests) {
  Plain8 img;
  Handle h(RyOpenImage(img.label->image, 1));
  ASSERT_TRUE(h);
  MessageCapture messages;
  EXPECT_EQ(RyReadImagePixels(nullptr, 1, 1), 0);
  // Value-initialised, so appl1 is null: a record that exists but carries no handle state.
  RY_Object bare{};
  EXPECT_EQ(RyReadImagePixels(&bare, 1, 1), 0);
  for (const auto& [line, sample] : {std::pair{0, 1}, {5, 1}, {1, 0}, {1, 11}}) {
    EXPECT_EQ(RyReadImagePixels(h.get(), line, sample), 0) << line << "," << sample;
  }
  // RyOpenImage refuses this encoding, so the reader's own check can be reached only by changing
  // the state of an open handle.
  state_of(h).encoding_type = 4;
  EXPECT_EQ(RyReadImagePixels(h.get(), 1, 1), 0);
  // Must be put back before the last read of the test, which expects the handle to read
  // uncompressed lines again.
  state_of(h).encoding_type = 1;
  std::string invalid;
  for (int i = 0; i < 4; ++i) invalid += "RyReadImagePixels: invalid start_line or start_sample.\n";
  // The messages accumulate over all the calls above, so this text also fixes their order: the
  // null record, the bare record, the four bad positions, then the encoding.
  EXPECT_EQ(messages.text(),
            "RyReadImagePixels: input image_handle_object is NULL.\n"
            "RyReadImagePixels: input image_handle_object must have an "
            "image_handle structure "
            "attached via appl1.\n" +
                invalid + "RyReadImagePixels: unsupported compression type: 4.\n");
  EXPECT_EQ(RyReadImagePixels(h.get(), 4, 10), 1) << "the handle still reads";
}

struct PartialRefusal {
  // First and last line, then first and last sample, counted from 1 with both ends included, in
  // the argument order of RyReadPartialImage.
  int l1, l2, s1, s2;
};

std::ostream& operator<<(std::ostream& os, const PartialRefusal& c) {
  return os << c.l1 << ".." << c.l2 << " x " << c.s1 << ".." << c.s2;
}

// Every row is set against the 4 lines of 10 samples in Plain8 and breaks one condition, while its
// other values stay in range.
const PartialRefusal kPartialRefusals[] = {
    {1, 5, 1, 10},  // stop line beyond the lines
    {0, 2, 1, 10},  // start line before the first
    {1, 4, 1, 11},  // stop sample beyond the line
    {3, 2, 1, 10},  // lines backwards
    {1, 4, 6, 5},   // samples backwards
};

class PartialRefusals : public testing::TestWithParam<PartialRefusal> {};

TEST_P(PartialRefusals, NameTheFourValues) {
  const PartialRefusal& c = GetParam();
  Plain8 img;
  Handle h(RyOpenImage(img.label->image, 1));
  ASSERT_TRUE(h);
  MessageCapture messages;
  EXPECT_EQ(RyReadPartialImage(h.get(), c.l1, c.l2, c.s1, c.s2), nullptr);
  EXPECT_EQ(messages.text(), "RyReadPartialImage: invalid inputs.start_line = " +
                                 std::to_string(c.l1) + ", stop_line = " + std::to_string(c.l2) +
                                 "\nstart_sample = " + std::to_string(c.s1) +
                                 ", stop_sample = " + std::to_string(c.s2) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, PartialRefusals, testing::ValuesIn(kPartialRefusals));

TEST(RyReadPartialImage, RefusesRecordsWithoutAHandleAndPassesOnReadFailures) {
  MessageCapture messages;
  EXPECT_EQ(RyReadPartialImage(nullptr, 1, 1, 1, 1), nullptr);
  RY_Object bare{};
  EXPECT_EQ(RyReadPartialImage(&bare, 1, 1, 1, 1), nullptr);
  // Closing a null handle is allowed: it returns 0 and, as the text compared next shows, adds no
  // message.
  EXPECT_EQ(RyCloseImage(nullptr), 0);
  EXPECT_EQ(messages.text(),
            "RyReadPartialImage: input image_handle_object is NULL.\n"
            "RyReadPartialImage: input image_handle_object must have "
            "image_handle attached to "
            "appl1, as\nreturned by RyOpenImage.\n");
  messages.clear();

  // The last line of the file is short.
  ScratchDir dir;
  dir.write("img.lbl", detached({"RECORD_TYPE = UNDEFINED"}, with(kPlain, {})));
  dir.write("img.dat", ramp(6, 1));
  Label label(dir.file("img.lbl"));
  Handle h(RyOpenImage(label.image, 1));
  ASSERT_TRUE(h);
  // A rectangle is delivered whole or not at all, so the good first line is not returned. The line
  // reader reports first and the rectangle reader adds its own message after it.
  EXPECT_EQ(RyReadPartialImage(h.get(), 1, 2, 1, 4), nullptr);
  EXPECT_EQ(messages.text(),
            "RyReadImagePixels: RylReadStream returned error, aborting.\n"
            "RyReadPartialImage: RyReadImagePixels returned error\n");
  messages.clear();
  Object first(RyReadPartialImage(h.get(), 1, 1, 1, 4));
  ASSERT_TRUE(first) << "a failed read leaves the handle usable";
  EXPECT_EQ(delivered(first.get()), ramp(4, 1));
}

TEST(RyReadImagePixels, TellsWhenALineDoesNotMatchTheRecordsRead) {
  // Text-line records deliver whole lines, longer than an image line here.
  ScratchDir dir;
  // Only the record type differs from a readable label: kPlain still promises lines of 4 one-byte
  // samples.
  dir.write("img.lbl", detached({"RECORD_TYPE = STREAM"}, with(kPlain, {})));
  dir.write("img.dat", "abcdefgh\nijklmnop\n");
  Label label(dir.file("img.lbl"));
  Handle h(RyOpenImage(label.image, 1));
  ASSERT_TRUE(h);
  MessageCapture messages;
  // The first record is "abcdefgh" with its newline, 9 bytes, where the image line has 4. The
  // reader refuses it instead of cutting it short, because later lines could no longer be located.
  EXPECT_EQ(RyReadImagePixels(h.get(), 1, 1), 0);
  EXPECT_EQ(messages.text(),
            "RyReadImagePixels: total bytes read from file: 9 is not equal to "
            "size of source "
            "line in SDT\nImage position and file position are out-of-sync.\n");
}

}  // namespace
