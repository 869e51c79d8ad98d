// The whole decompressor on camera files written by the test encoder: the output label,
// the image bytes, the messages and the status.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "camera/detail/state.h"
#include "camera/zan.h"
#include "camera_fixture.h"
#include "support/camera_encoder.h"
#include "support/harness.h"

// The camera decompressor's own names.
using namespace vornex::camera;

namespace {

using vornex::test::CameraFragment;
using vornex::test::ScratchDir;

struct Outcome {
  int status = -1;
  std::string output;  // the whole output file
  bool output_exists = false;
};

class ReadZan : public CameraTest {
 protected:
  // Writes `file` as the input and decompresses it into out.tmp in the scratch folder.
  Outcome run(const std::string& file) {
    dir_.write("in.imq", file);
    Outcome o;
    o.status = read_zan(dir_.file("in.imq").c_str(), out_name().c_str());
    o.output_exists = dir_.exists("out.tmp");
    o.output = dir_.read("out.tmp");
    return o;
  }
  std::string out_name() const { return dir_.file("out.tmp"); }
  std::string label_for(int width, int lines) const {
    return vornex::test::expected_camera_label(label_lines_, width, lines, out_name());
  }
  std::string input_label() const { return vornex::test::camera_label(label_lines_); }

  ScratchDir dir_;
  std::vector<std::string> label_lines_ = vornex::test::default_camera_label_lines(32, 48);
};

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

std::string bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Byte-for-byte comparison that names the first difference instead of printing megabytes.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  const std::size_t n = std::min(actual.size(), expected.size());
  std::size_t i = 0;
  while (i < n && actual[i] == expected[i]) ++i;
  if (i == n && actual.size() == expected.size()) return testing::AssertionSuccess();
  auto show = [](const std::string& s, std::size_t at) {
    const std::string piece = s.substr(at, 40);
    std::string out;
    for (unsigned char c : piece) {
      char buf[8];
      std::snprintf(buf, sizeof buf, c >= 32 && c < 127 ? "%c" : "\\x%02X", c);
      out += buf;
    }
    return out;
  };
  const std::size_t from = i > 10 ? i - 10 : 0;
  return testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte "
         << i << ": actual \"" << show(actual, from) << "\" expected \"" << show(expected, from)
         << "\"";
}

CameraFragment plain(int number, int width, int fragment_lines, int image_lines, unsigned seed) {
  CameraFragment f;
  f.number = number;
  f.width = width;
  f.fragment_lines = fragment_lines;
  f.image_lines = image_lines;
  f.data = noise(static_cast<std::size_t>(width) * fragment_lines, seed);
  return f;
}

TEST_F(ReadZan, UncompressedFragmentsPassThrough) {
  std::vector<CameraFragment> frags = {plain(0, 32, 16, 48, 1), plain(1, 32, 16, 48, 2),
                                       plain(2, 32, 16, 48, 3)};
  frags[2].last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  EXPECT_EQ(o.status, 0);
  // width 32: 64 label records of 32 bytes, the image from record 65
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 48) + bytes(frags[0].data) + bytes(frags[1].data) +
                                      bytes(frags[2].data)));
  EXPECT_NE(o.output.find("^IMAGE = 65\r\n"), std::string::npos);
  EXPECT_NE(o.output.find("FILE_RECORDS = 112\r\n"), std::string::npos);
  EXPECT_EQ(o.output.find("ENCODING_TYPE"), std::string::npos);
  EXPECT_NE(o.output.find("  LINES = 7\r\n"), std::string::npos);
  EXPECT_EQ(messages(), "");
}

TEST_F(ReadZan, LabelRecordsRoundUp) {
  // 672 bytes a line: 2048 / 672 rounded up is 4 label records
  CameraFragment f = plain(0, 672, 16, 16, 4);
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(SameBytes(o.output, label_for(672, 16) + bytes(f.data)));
  EXPECT_EQ(o.output.size(), 4u * 672 + 672 * 16);
  EXPECT_NE(o.output.find("^IMAGE = 5\r\n"), std::string::npos);
}

TEST_F(ReadZan, MissingFragmentsArePaddedWithZeroBlocks) {
  // 512-pixel lines, 16 lines a fragment; fragment 2 is missing: one block of 512 x 480
  std::vector<CameraFragment> frags = {plain(0, 512, 16, 528, 1), plain(1, 512, 16, 528, 2),
                                       plain(3, 512, 16, 528, 3)};
  frags[2].last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  EXPECT_EQ(messages(), "padding 1 frags\n");
  EXPECT_EQ(o.status, 0 * 16 + 4 + 1);
  EXPECT_TRUE(SameBytes(o.output, label_for(512, 528) + bytes(frags[0].data) +
                                      bytes(frags[1].data) + std::string(245760, '\0') +
                                      bytes(frags[2].data)));
}

TEST_F(ReadZan, PaddingOfAHugeGapStopsAtTheDeclaredLines) {
  // fragment numbers jump by 60000; the image declares 512 lines of 512 bytes
  std::vector<CameraFragment> frags = {plain(0, 512, 16, 512, 1), plain(60001, 512, 16, 512, 2)};
  frags[1].last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  // room after fragment 0: 512 x 496 bytes, one whole padding block and part of a second
  EXPECT_EQ(messages(), "padding 2 frags\n");
  const std::size_t zeros = 512 * 496;
  const std::size_t image = 8192 + zeros + 8192;
  EXPECT_TRUE(SameBytes(o.output, label_for(512, static_cast<int>(image / 512)) +
                                      bytes(frags[0].data) + std::string(zeros, '\0') +
                                      bytes(frags[1].data)));
  EXPECT_EQ(o.status, 4 + 2 + 1);
}

TEST_F(ReadZan, ZeroDataLengthEndsTheImage) {
  std::vector<CameraFragment> frags = {plain(0, 32, 16, 48, 1), plain(1, 32, 16, 48, 2),
                                       plain(2, 32, 16, 48, 3)};
  frags[1].data.clear();
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  // only 16 of 48 lines: the label is rewritten for them
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 16) + bytes(frags[0].data)));
  EXPECT_EQ(o.status, 2 + 1);
  EXPECT_EQ(messages(), "");
}

TEST_F(ReadZan, ShortUncompressedFragmentIsFilledWithZeros) {
  CameraFragment f = plain(0, 32, 32, 32, 1);
  f.data.resize(100);
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  EXPECT_TRUE(
      SameBytes(o.output, label_for(32, 32) + bytes(f.data) + std::string(32 * 32 - 100, '\0')));
  EXPECT_EQ(o.status, 0);
}

TEST_F(ReadZan, ZeroFillNeverPassesTheDeclaredImage) {
  // a fragment claiming 65535 x 16 lines of 4080 pixels holds 10 bytes; the image 16 lines
  CameraFragment f = plain(0, 4080, 16, 16, 1);
  f.fragment_lines = 65535 * 16;
  f.data.resize(10);
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  EXPECT_TRUE(
      SameBytes(o.output, label_for(4080, 16) + bytes(f.data) + std::string(4080 * 16 - 10, '\0')));
  EXPECT_EQ(o.status, 0);
}

TEST_F(ReadZan, ChecksumFailureIsCountedAndTheFragmentKept) {
  CameraFragment f = plain(0, 32, 48, 48, 1);
  f.bad_checksum = true;
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 48) + bytes(f.data)));
  EXPECT_EQ(o.status, 8 + 1);
}

TEST_F(ReadZan, LyingDataLengthStopsTheLoop) {
  std::vector<CameraFragment> frags = {plain(0, 32, 16, 48, 1), plain(1, 32, 16, 48, 2)};
  frags[1].data_length = 0x7FFFFFF0u;
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 16) + bytes(frags[0].data)));
  EXPECT_EQ(o.status, 2 + 1);
}

TEST_F(ReadZan, TruncatedHeaderEndsTheImage) {
  std::vector<CameraFragment> frags = {plain(0, 32, 16, 16, 1)};
  std::string file = vornex::test::camera_file(input_label(), frags);
  file += std::string(30, '\x01');  // part of a next header
  const Outcome o = run(file);
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 16) + bytes(frags[0].data)));
  EXPECT_EQ(o.status, 0);
}

TEST_F(ReadZan, MemoryReadPassesThroughAs512By480) {
  CameraFragment f = plain(0, 256, 0, 480, 1);
  f.command_kind = 21;
  f.data = noise(245760, 9);
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  // labelled as 512 x 512; 480 lines written equal the header's image lines: no rewrite
  EXPECT_TRUE(SameBytes(o.output, label_for(512, 512) + bytes(f.data)));
  EXPECT_EQ(o.status, 0);
}

TEST_F(ReadZan, ShortMemoryReadIsFilledToAWholeFrame) {
  std::vector<CameraFragment> frags(2, plain(0, 256, 0, 960, 1));
  frags[0].command_kind = 22;
  frags[0].data = noise(1000, 3);
  frags[1].number = 1;
  frags[1].data = noise(245760, 4);
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  // the label keeps 512 lines: the 960 lines written equal the header's image lines
  EXPECT_TRUE(SameBytes(o.output, label_for(512, 512) + bytes(frags[0].data) +
                                      std::string(245760 - 1000, '\0') + bytes(frags[1].data)));
  EXPECT_EQ(o.status, 0);
}

// ---- predictive images ----

struct PredictiveImage {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> stream;
};

// Differences from -(spread / 2) to spread / 2 (tables 0 to 6), or the coarse table's.
PredictiveImage predictive_image(int width, int lines, int mode, int table, unsigned seed,
                                 int spread = 5) {
  PredictiveImage p;
  std::mt19937 rng(seed);
  static constexpr std::uint8_t kCoarse[] = {0, 1, 10, 100, 156, 246, 255};
  // Pixels made from a symbol stream the table can code, decoded by the prediction rule.
  std::vector<std::uint8_t> above(static_cast<std::size_t>(width));
  for (int y = 0; y < lines; ++y) {
    std::uint8_t sum = 0;
    for (int x = 0; x < width; ++x) {
      std::uint8_t pixel = static_cast<std::uint8_t>(rng());
      if (y % 128 != 0) {
        const std::uint8_t s =
            table == 7 ? kCoarse[rng() % 7]
                       : static_cast<std::uint8_t>(
                             static_cast<int>(rng() % static_cast<unsigned>(spread)) - spread / 2);
        sum = static_cast<std::uint8_t>(sum + s);
        if (mode == 1) pixel = sum;
        if (mode == 2) pixel = static_cast<std::uint8_t>(s + above[static_cast<std::size_t>(x)]);
        if (mode == 3) pixel = static_cast<std::uint8_t>(sum + above[static_cast<std::size_t>(x)]);
      }
      p.pixels.push_back(pixel);
      above[static_cast<std::size_t>(x)] = pixel;
    }
  }
  p.stream = vornex::test::encode_predictive(p.pixels, width, lines, mode, table);
  return p;
}

// Splits `stream` into fragments of predictive mode `mode` at the given cut points.
std::vector<CameraFragment> predictive_fragments(const std::vector<std::uint8_t>& stream,
                                                 std::vector<std::size_t> cuts, int width,
                                                 int lines, int mode, int table) {
  cuts.push_back(stream.size());
  std::vector<CameraFragment> frags;
  std::size_t from = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    CameraFragment f;
    f.number = static_cast<int>(i);
    f.width = width;
    f.image_lines = lines;
    f.fragment_lines = 16;
    f.predictive_mode = mode;
    f.code_table = table;
    f.data.assign(stream.begin() + static_cast<std::ptrdiff_t>(from),
                  stream.begin() + static_cast<std::ptrdiff_t>(cuts[i]));
    from = cuts[i];
    frags.push_back(f);
  }
  frags.back().last = true;
  return frags;
}

struct PredictiveCase {
  int mode;
  int table;
};
class ReadZanPredictive : public ReadZan, public testing::WithParamInterface<PredictiveCase> {};

TEST_P(ReadZanPredictive, GatheredFragmentsDecodeToTheImage) {
  const PredictiveCase& c = GetParam();
  const int width = 48;
  const int lines = 272;  // past two synchronisation lines
  const PredictiveImage p =
      predictive_image(width, lines, c.mode, c.table, static_cast<unsigned>(c.mode * 8 + c.table));
  const std::size_t n = p.stream.size();
  // The other fragments name another table: the one that ends the image decodes it.
  std::vector<CameraFragment> frags =
      predictive_fragments(p.stream, {n / 3, n / 3 + 1, 2 * n / 3}, width, lines, c.mode, c.table);
  for (std::size_t i = 0; i + 1 < frags.size(); ++i) frags[i].code_table = 3;
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  EXPECT_TRUE(SameBytes(o.output, label_for(width, lines) + bytes(p.pixels)));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(messages(), "");
}
INSTANTIATE_TEST_SUITE_P(ModesAndTables, ReadZanPredictive,
                         testing::Values(PredictiveCase{1, 0}, PredictiveCase{2, 0},
                                         PredictiveCase{3, 0}, PredictiveCase{1, 7},
                                         PredictiveCase{2, 7}, PredictiveCase{3, 7},
                                         PredictiveCase{3, 2}));

TEST_F(ReadZan, PredictiveImageWithoutLastFlagIsDecodedAtTheEnd) {
  const PredictiveImage p = predictive_image(32, 144, 3, 7, 5);
  std::vector<CameraFragment> frags =
      predictive_fragments(p.stream, {p.stream.size() / 2}, 32, 144, 3, 7);
  frags.back().last = false;
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 144) + bytes(p.pixels)));
  EXPECT_EQ(o.status, 0);
}

TEST_F(ReadZan, PredictiveGapIsNotPadded) {
  const PredictiveImage p = predictive_image(32, 144, 1, 0, 6);
  std::vector<CameraFragment> frags = predictive_fragments(p.stream, {100}, 32, 144, 1, 0);
  frags[1].number = 5;
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  EXPECT_EQ(messages(), "");
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 144) + bytes(p.pixels)));
  EXPECT_EQ(o.status, 0);
}

TEST_F(ReadZan, LostSyncKeepsTheLinesBeforeIt) {
  const PredictiveImage p = predictive_image(32, 144, 2, 7, 7);
  std::vector<std::uint8_t> stream = p.stream;
  // break the pattern of line 128: the last 0xCA 0xF0 pair in the stream
  for (std::size_t i = stream.size() - 2;; --i) {
    if (stream[i] == 0xCA && stream[i + 1] == 0xF0 && i % 2 == 0) {
      stream[i] = 0x00;
      break;
    }
  }
  const Outcome o = run(
      vornex::test::camera_file(input_label(), predictive_fragments(stream, {}, 32, 144, 2, 7)));
  EXPECT_EQ(messages(),
            "lost sync, line 128 -- predictive_decomp_main tried to read past EOF, error 1033");
  EXPECT_TRUE(SameBytes(o.output,
                        label_for(32, 128) + bytes(std::vector<std::uint8_t>(
                                                 p.pixels.begin(), p.pixels.begin() + 32 * 128))));
  // the lost sync and the line count: predictive mode 1
  EXPECT_EQ(o.status, 16 + 2 + 1);
}

TEST_F(ReadZan, PredictiveTableOutOfRangeYieldsNothing) {
  const PredictiveImage p = predictive_image(32, 16, 1, 0, 8);
  std::vector<CameraFragment> frags = predictive_fragments(p.stream, {}, 32, 16, 1, 9);
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  EXPECT_EQ(messages(), "read_zan decodeTable: no predictive code table 9, error 1010");
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 0)));
  EXPECT_EQ(o.status, 16 + 2 + 1);
}

// ---- predictive images decoded a block of lines and a window of data at a time ----

// Line blocks and data windows of these sizes: one line a block and the smallest window,
// blocks that do not divide the image, blocks of the 128 lines between synchronisation
// lines, and the sizes the converter uses; each band after the other, or the next band
// decoded ahead (then a small window often cuts the band ahead short).
struct SplitCase {
  std::int64_t block_bytes;
  std::int64_t window_bytes;
  bool ahead;
};
class ReadZanSplits : public ReadZan, public testing::WithParamInterface<SplitCase> {
 protected:
  void SetUp() override {
    ReadZan::SetUp();
    vornex::camera::camera_state().line_block_bytes = GetParam().block_bytes;
    vornex::camera::camera_state().window_bytes = GetParam().window_bytes;
    vornex::camera::camera_state().decode_ahead = GetParam().ahead;
  }
  Outcome run_again(const std::string& file) {
    ::unlink(out_name().c_str());
    return run(file);
  }
};

TEST_P(ReadZanSplits, OutputIsTheSameWhereverBlocksAndWindowsMeet) {
  const int width = 48;
  const int lines = 304;  // two synchronisation lines after the first, and a part band
  // Long codes too: differences up to 30 take 14 bits in table 1.
  const PredictiveImage p = predictive_image(width, lines, 3, 1, 21, 61);
  const std::size_t n = p.stream.size();
  const std::string expected = label_for(width, lines) + bytes(p.pixels);

  // Fragments cut at odd places, decoded by the last one.
  std::vector<CameraFragment> frags =
      predictive_fragments(p.stream, {1, n / 5, n / 2 + 3, n - 2}, width, lines, 3, 1);
  Outcome o = run_again(vornex::test::camera_file(input_label(), frags));
  EXPECT_TRUE(SameBytes(o.output, expected));
  EXPECT_EQ(o.status, 0);

  // A gap in the fragment numbers: predictive data is never padded.
  frags[2].number = 9;
  frags[3].number = 10;
  frags[4].number = 11;
  o = run_again(vornex::test::camera_file(input_label(), frags));
  EXPECT_TRUE(SameBytes(o.output, expected));
  EXPECT_EQ(o.status, 0);

  // No fragment marked last: the gathered data is decoded when the input ends.
  frags.back().last = false;
  o = run_again(vornex::test::camera_file(input_label(), frags));
  EXPECT_TRUE(SameBytes(o.output, expected));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(messages(), "");
}

TEST_P(ReadZanSplits, LostSyncAndEndOfDataKeepTheLinesBeforeThem) {
  const int width = 32;
  const int lines = 400;
  std::vector<std::int64_t> sync_bits;
  std::mt19937 rng(5);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * lines);
  for (auto& b : pixels) b = static_cast<std::uint8_t>(rng() % 40);
  const std::vector<std::uint8_t> stream =
      vornex::test::encode_predictive(pixels, width, lines, 2, 0, &sync_bits);
  ASSERT_EQ(sync_bits.size(), 3u);  // lines 128, 256 and 384
  auto first_lines = [&](int count) {
    return label_for(width, count) +
           bytes(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + width * count));
  };

  // The pattern of line 256 broken (it sits at the first even byte after line 255 ends).
  std::vector<std::uint8_t> broken = stream;
  std::size_t at = static_cast<std::size_t>((sync_bits[1] + 7) / 8);
  if (at % 2 != 0) ++at;
  ASSERT_EQ(broken[at], 0xCA);
  broken[at] = 0;
  Outcome o = run_again(vornex::test::camera_file(
      input_label(), predictive_fragments(broken, {broken.size() / 3}, width, lines, 2, 0)));
  EXPECT_TRUE(SameBytes(o.output, first_lines(256)));
  EXPECT_EQ(messages(),
            "lost sync, line 256 -- predictive_decomp_main tried to read past EOF, error 1033");
  EXPECT_EQ(o.status, 16 + 2 + 1);

  // The data ends inside line 300: table 0 codes are whole bytes, lines 32 bytes each.
  const std::size_t line_300 = at + 2 + width + 43 * static_cast<std::size_t>(width);
  std::vector<std::uint8_t> cut(stream.begin(),
                                stream.begin() + static_cast<std::ptrdiff_t>(line_300 + 5));
  o = run_again(vornex::test::camera_file(
      input_label(), predictive_fragments(cut, {cut.size() / 2}, width, lines, 2, 0)));
  EXPECT_TRUE(SameBytes(o.output, first_lines(300)));
  EXPECT_EQ(o.status, 16 + 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadZanSplits,
    testing::Values(SplitCase{1, 1, false}, SplitCase{48 * 7, 300, false},
                    SplitCase{48 * 128, 1000, false}, SplitCase{1, 1, true},
                    SplitCase{48 * 7, 3000, true}, SplitCase{48 * 128, 9000, true},
                    SplitCase{vornex::camera::kLineBlockBytes, vornex::camera::kWindowBytes, false},
                    SplitCase{vornex::camera::kLineBlockBytes, vornex::camera::kWindowBytes,
                              true}));

TEST_F(ReadZan, WideImageSpansSeveralBlocksAndWindows) {
  // 4080-pixel lines: 257 lines a block; 8-bit codes make over a window of data, and a
  // first fragment whose data is summed in more than one piece.
  const int width = 4080;
  const int lines = 304;
  const PredictiveImage p = predictive_image(width, lines, 3, 0, 31, 255);
  ASSERT_GT(p.stream.size(), static_cast<std::size_t>(vornex::camera::kWindowBytes));
  const std::size_t n = p.stream.size();
  const Outcome o = run(vornex::test::camera_file(
      input_label(), predictive_fragments(p.stream, {n - 1000}, width, lines, 3, 0)));
  EXPECT_TRUE(SameBytes(o.output, label_for(width, lines) + bytes(p.pixels)));
  EXPECT_EQ(o.status, 0);
}

TEST_F(ReadZan, PredictiveChecksumFailureIsCountedAndTheImageKept) {
  const PredictiveImage p = predictive_image(32, 144, 3, 2, 12);
  std::vector<CameraFragment> frags =
      predictive_fragments(p.stream, {p.stream.size() / 2}, 32, 144, 3, 2);
  frags[0].bad_checksum = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 144) + bytes(p.pixels)));
  EXPECT_EQ(o.status, 16 + 8 + 1);
}

// ---- transform images ----

TEST_F(ReadZan, TransformFragmentsDecodeOneByOne) {
  std::vector<CameraFragment> frags;
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 2; ++i) {
    std::vector<std::uint8_t> img;
    std::mt19937 rng(static_cast<unsigned>(i));
    for (int k = 0; k < 64 * 32; ++k)
      img.push_back(static_cast<std::uint8_t>(60 + (k % 64) + rng() % 30));
    CameraFragment f;
    f.number = i;
    f.width = 64;
    f.fragment_lines = 32;
    f.image_lines = 64;
    f.transform_mode = 1;
    f.groups = 3;
    f.data = vornex::test::encode_transform(img, 64, 32, 0, 1, 3, {2, 0, 0, 2, 1, 2, 0, 0});
    frags.push_back(f);
    expected.insert(expected.end(), img.begin(), img.end());
  }
  frags.back().last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), frags));
  EXPECT_TRUE(SameBytes(o.output, label_for(64, 64) + bytes(expected)));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(messages(), "");
}

TEST_F(ReadZan, CosineFragmentIsWithinOneOfThePicture) {
  std::vector<std::uint8_t> img;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) img.push_back(static_cast<std::uint8_t>(20 + 4 * x + 2 * y));
  }
  CameraFragment f;
  f.width = 48;
  f.fragment_lines = 32;
  f.image_lines = 32;
  f.transform_mode = 2;
  f.groups = 2;
  f.data = vornex::test::encode_transform(img, 48, 32, 1, 1, 2, {0, 1, 1, 0, 0, 1});
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  const std::string label = label_for(48, 32);
  ASSERT_EQ(o.output.size(), label.size() + img.size());
  EXPECT_EQ(o.output.substr(0, label.size()), label);
  for (std::size_t i = 0; i < img.size(); ++i) {
    ASSERT_LE(std::abs(static_cast<std::uint8_t>(o.output[label.size() + i]) - img[i]), 1) << i;
  }
  EXPECT_EQ(o.status, 0);
}

TEST_F(ReadZan, TruncatedTransformFragmentYieldsNothing) {
  std::vector<std::uint8_t> img(32 * 16, 77);
  CameraFragment f;
  f.width = 32;
  f.fragment_lines = 16;
  f.image_lines = 16;
  f.transform_mode = 1;
  f.data = vornex::test::encode_transform(img, 32, 16, 0, 1, 1);
  f.data.resize(f.data.size() - 2);
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 0)));
  EXPECT_EQ(messages().rfind("read_zan readbits: Unable to read ", 0), 0u);
  EXPECT_EQ(o.status, 32 + 2 + 1);
}

TEST_F(ReadZan, BothCodingsInOneFragmentYieldNothing) {
  CameraFragment f = plain(0, 32, 16, 16, 1);
  f.predictive_mode = 1;
  f.transform_mode = 1;
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  EXPECT_EQ(messages(), "readzan: error: both pcomp and xcomp set, error 1026");
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 0)));
  EXPECT_EQ(o.status, 2 + 1);
}

// ---- the image never passes the 65500 lines a JPEG can hold ----

constexpr int kMostLines = 65500;
constexpr int kHugeLines = 0xFFFF * 16;  // the most lines bytes 40-41 or 6-7 can claim
const std::string kCut =
    "read_zan: image cut at 65500 lines, the most that can be converted, error 1034\n";

// A camera file whose headers claim more than can be converted, and what must come of it.
struct Bounded {
  std::vector<CameraFragment> frags;
  int width = 16;
  std::string image;     // the image bytes expected after the label
  std::string messages;  // everything the decompressor says
  int status = 0;
};
struct BoundCase {
  const char* what;
  Bounded (*make)();
};

// An uncompressed first fragment of `data_bytes` bytes filled with zeros to `lines` lines
// (a multiple of 16) of `width` pixels, in an image that claims the most lines there are.
CameraFragment filled_to(int lines, int data_bytes, int width = 16) {
  CameraFragment f = plain(0, width, 16, kHugeLines, 11);
  f.fragment_lines = lines;
  f.data.resize(static_cast<std::size_t>(data_bytes));
  return f;
}

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

const BoundCase kBoundCases[] = {
    {"a short uncompressed fragment claiming every line",
     [] {
       Bounded b;
       CameraFragment f = filled_to(kHugeLines, 256);
       f.data = noise(256, 19);
       f.last = true;
       b.frags = {f};
       b.image = bytes(f.data) + zeros(16 * kMostLines - 256);
       b.messages = kCut;
       b.status = 2 + 1;
       return b;
     }},
    {"a gap in the fragment numbers of such an image",
     [] {
       Bounded b;
       CameraFragment first = plain(0, 16, 16, kHugeLines, 12);
       CameraFragment late = plain(60000, 16, 16, kHugeLines, 13);
       late.last = true;
       b.frags = {first, late};
       b.image = bytes(first.data) + zeros(16 * kMostLines - 256);
       // 65500 x 16 - 256 bytes of padding begin 5 blocks of 245760
       b.messages = "padding 5 frags\n" + kCut;
       b.status = 4 + 2 + 1;
       return b;
     }},
    {"a transform fragment of every line, left blank by its groups",
     [] {
       Bounded b;
       CameraFragment f = filled_to(kHugeLines, 0);
       f.transform_mode = 1;
       f.groups = 1;
       f.data.assign(65535 * 3 / 8 + 1, 0xFF);  // every block in group 7
       f.last = true;
       b.frags = {f};
       b.image = zeros(16 * kMostLines);
       b.messages = kCut;
       b.status = 32 + 2 + 1;
       return b;
     }},
    {"a transform fragment that passes the last line",
     [] {
       // 32 pixels a line: two strips of blocks, decoded down each strip in turn, so that
       // blocks below the last line come between blocks that are kept.
       Bounded b;
       b.width = 32;
       std::vector<std::uint8_t> picture(32 * 64);
       for (std::size_t i = 0; i < picture.size(); ++i) {
         picture[i] = static_cast<std::uint8_t>((i * 7) % 251);
       }
       CameraFragment t;
       t.number = 1;
       t.width = 32;
       t.fragment_lines = 64;
       t.image_lines = kHugeLines;
       t.transform_mode = 1;
       t.groups = 2;
       t.data = vornex::test::encode_transform(picture, 32, 64, 0, 1, 2, {0, 1, 1, 0, 1, 0, 0, 1});
       t.last = true;
       // 65472 lines of zeros leave room for 28 of the fragment's 64
       const CameraFragment first = filled_to(kMostLines - 28, 16, 32);
       b.frags = {first, t};
       b.image = bytes(first.data) + zeros(32 * (kMostLines - 28) - 16) +
                 std::string(picture.begin(), picture.begin() + 32 * 28);
       b.messages = kCut;
       b.status = 32 + 2 + 1;
       return b;
     }},
    {"predictive lines past the last line",
     [] {
       Bounded b;
       const PredictiveImage p = predictive_image(16, 256, 3, 0, 15);
       std::vector<CameraFragment> frags = predictive_fragments(p.stream, {}, 16, kHugeLines, 3, 0);
       frags[0].number = 1;
       // room for 108 of the 256 lines
       const CameraFragment first = filled_to(kMostLines - 108, 16);
       b.frags = {first, frags[0]};
       b.image = bytes(first.data) + zeros(16 * (kMostLines - 108) - 16) +
                 std::string(p.pixels.begin(), p.pixels.begin() + 16 * 108);
       b.messages = kCut;
       b.status = 16 + 2 + 1;
       return b;
     }},
    {"memory-read frames padded past the last line",
     [] {
       Bounded b;
       b.width = 512;
       CameraFragment first = plain(0, 256, 0, kHugeLines, 16);
       first.command_kind = 21;
       first.data.resize(1000);
       CameraFragment late = first;
       late.number = 200;
       late.last = true;
       b.frags = {first, late};
       b.image = bytes(first.data) + zeros(512 * kMostLines - 1000);
       // 512 x 65500 - 245760 bytes of padding begin 136 blocks
       b.messages = "padding 136 frags\n" + kCut;
       b.status = 4 + 2 + 1;
       return b;
     }},
    {"data that ends on the last line is not cut",
     [] {
       Bounded b;
       CameraFragment f = plain(0, 16, 16, kMostLines + 4, 17);
       f.data = noise(16 * kMostLines, 17);
       f.last = true;
       b.frags = {f};
       b.image = bytes(f.data);
       b.status = 2 + 1;  // 65500 lines written of the 65504 declared
       return b;
     }},
    {"one byte past the last line is cut",
     [] {
       Bounded b;
       CameraFragment f = plain(0, 16, 16, kMostLines + 4, 18);
       f.data = noise(16 * kMostLines + 1, 18);
       f.last = true;
       b.frags = {f};
       b.image = bytes(f.data).substr(0, 16 * kMostLines);
       b.messages = kCut;
       b.status = 2 + 1;
       return b;
     }},
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.what; }

class ReadZanBound : public ReadZan, public testing::WithParamInterface<BoundCase> {};

TEST_P(ReadZanBound, OutputStopsAtWhatCanBeConverted) {
  const Bounded b = GetParam().make();
  const Outcome o = run(vornex::test::camera_file(input_label(), b.frags));
  ASSERT_EQ(o.output.size() % static_cast<std::size_t>(b.width), 0u);
  EXPECT_LE(o.output.size() / static_cast<std::size_t>(b.width),
            static_cast<std::size_t>(kMostLines + (2048 + b.width - 1) / b.width));
  // The label tells the lines written.
  EXPECT_TRUE(SameBytes(
      o.output,
      label_for(b.width, static_cast<int>(b.image.size() / static_cast<std::size_t>(b.width))) +
          b.image));
  EXPECT_EQ(messages(), b.messages);
  EXPECT_EQ(o.status, b.status);
}

INSTANTIATE_TEST_SUITE_P(Claims, ReadZanBound, testing::ValuesIn(kBoundCases),
                         [](const testing::TestParamInfo<BoundCase>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// ---- into a stream the caller made ----

TEST_F(ReadZan, IntoTheCallersStreamWritesWhatReadZanWrites) {
  std::vector<CameraFragment> frags = {plain(0, 32, 16, 64, 1), plain(2, 32, 16, 64, 2)};
  frags[1].last = true;
  const std::string file = vornex::test::camera_file(input_label(), frags);
  const Outcome alone = run(file);

  // Another name on disk, the same label: FILE_NAME is the name given.
  std::FILE* out = std::fopen(dir_.file("own").c_str(), "w+b");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(vornex::camera::read_zan_into(dir_.file("in.imq").c_str(), out, out_name().c_str()),
            alone.status);
  // The stream is still the caller's, open for more.
  ASSERT_EQ(std::fseek(out, 0, SEEK_END), 0);
  EXPECT_EQ(std::fputc('!', out), '!');
  EXPECT_EQ(std::fclose(out), 0);
  EXPECT_TRUE(SameBytes(dir_.read("own"), alone.output + "!"));
  EXPECT_EQ(messages(), "padding 1 frags\npadding 1 frags\n");
}

TEST_F(ReadZan, IntoNoStreamReportsTheFileThatCouldNotBeMade) {
  CameraFragment f = plain(0, 32, 16, 16, 1);
  f.last = true;
  dir_.write("in.imq", vornex::test::camera_file(input_label(), {f}));
  EXPECT_EQ(vornex::camera::read_zan_into(dir_.file("in.imq").c_str(), nullptr, "ab.tmp"), 1008);
  EXPECT_EQ(messages(), "read_zan write_header: can't create ab.tmp, error 1008");
  EXPECT_FALSE(dir_.exists("ab.tmp"));
  EXPECT_NE(::access("ab.tmp", F_OK), 0);
}

// ---- failures before any image data ----

TEST_F(ReadZan, MissingInputIsReported) {
  const std::string name = dir_.file("absent.imq");
  EXPECT_EQ(read_zan(name.c_str(), out_name().c_str()), 1025);
  EXPECT_EQ(messages(), "read zan can't open input file " + name + ", error 1025");
  EXPECT_FALSE(dir_.exists("out.tmp"));
}

TEST_F(ReadZan, ExistingOutputIsNeverReplaced) {
  dir_.write("out.tmp", std::string("precious"));
  CameraFragment f = plain(0, 32, 16, 16, 1);
  f.last = true;
  dir_.write("in.imq", vornex::test::camera_file(input_label(), {f}));
  EXPECT_EQ(read_zan(dir_.file("in.imq").c_str(), out_name().c_str()), 1008);
  EXPECT_EQ(messages(), "read_zan write_header: can't create " + out_name() + ", error 1008");
  EXPECT_EQ(dir_.read("out.tmp"), "precious");
}

TEST_F(ReadZan, PlantedLinkIsNotFollowed) {
  dir_.write("target", std::string("keep"));
  ASSERT_EQ(::symlink(dir_.file("target").c_str(), out_name().c_str()), 0);
  CameraFragment f = plain(0, 32, 16, 16, 1);
  f.last = true;
  dir_.write("in.imq", vornex::test::camera_file(input_label(), {f}));
  EXPECT_EQ(read_zan(dir_.file("in.imq").c_str(), out_name().c_str()), 1008);
  EXPECT_EQ(dir_.read("target"), "keep");
}

TEST_F(ReadZan, LabelTooLargeForItsRecords) {
  // Width 16: 128 records of 16 bytes hold exactly 2048 label bytes; the long output
  // name in FILE_NAME does not fit.
  label_lines_.erase(
      std::remove_if(label_lines_.begin(), label_lines_.end(),
                     [](const std::string& l) { return l.rfind("ENCODING_TYPE", 0) == 0; }),
      label_lines_.end());
  std::size_t size = 5;  // END and its line end
  for (const std::string& l : label_lines_) size += l.size() + 2;
  label_lines_.push_back(std::string(2040 - size - 2, 'X'));  // 2040 bytes in all
  CameraFragment f = plain(0, 16, 16, 16, 1);
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  EXPECT_EQ(o.status, 1009);
  EXPECT_EQ(messages(), "read_zan write_header: Error: header too large, error 1009");
  EXPECT_TRUE(SameBytes(o.output, ""));
}

TEST_F(ReadZan, ZeroWidthIsReportedAndNothingWritten) {
  CameraFragment f = plain(0, 0, 16, 16, 1);
  f.data = noise(64, 1);
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  EXPECT_EQ(o.status, 1024);
  EXPECT_EQ(messages(), "read_zan write_header: image width is 0, error 1024");
  EXPECT_FALSE(o.output_exists);
}

TEST_F(ReadZan, FileWithoutFragmentsIsReported) {
  const Outcome o = run(input_label());
  EXPECT_EQ(o.status, 1032);
  EXPECT_EQ(messages(), "read_zan: no image fragment in " + dir_.file("in.imq") + ", error 1032");
  EXPECT_FALSE(o.output_exists);
}

TEST_F(ReadZan, StateIsCleanForTheNextCall) {
  // A predictive image cut short, then a plain one: nothing of the first leaks into the second.
  const PredictiveImage p = predictive_image(32, 144, 1, 0, 9);
  std::vector<CameraFragment> first = predictive_fragments(p.stream, {50}, 32, 144, 1, 0);
  first.back().last = false;
  first.pop_back();
  (void)run(vornex::test::camera_file(input_label(), first));
  ASSERT_EQ(::unlink(out_name().c_str()), 0);
  CameraFragment f = plain(0, 32, 16, 16, 1);
  f.last = true;
  const Outcome o = run(vornex::test::camera_file(input_label(), {f}));
  EXPECT_TRUE(SameBytes(o.output, label_for(32, 16) + bytes(f.data)));
  EXPECT_EQ(o.status, 0);
}

}  // namespace

namespace {

TEST_F(ReadZan, DamagedFilesEndCleanly) {
  // A file of every coding, damaged at random places: each run must end with a status
  // and an output no larger than the label, the data and the zero fill allow.
  std::vector<CameraFragment> frags;
  frags.push_back(plain(0, 32, 16, 64, 1));
  CameraFragment t;
  t.number = 1;
  t.width = 32;
  t.fragment_lines = 16;
  t.image_lines = 64;
  t.transform_mode = 1;
  t.groups = 2;
  t.data = vornex::test::encode_transform(std::vector<std::uint8_t>(32 * 16, 90), 32, 16, 0, 1, 2,
                                          {0, 1});
  frags.push_back(t);
  std::vector<std::uint8_t> img(32 * 160);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i % 7);
  const std::vector<std::uint8_t> stream = vornex::test::encode_predictive(img, 32, 160, 3, 0);
  CameraFragment p;
  p.number = 2;
  p.width = 32;
  p.fragment_lines = 16;
  p.image_lines = 64;
  p.predictive_mode = 3;
  p.data = stream;
  p.last = true;
  frags.push_back(p);
  const std::string good = vornex::test::camera_file(input_label(), frags);

  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    std::string file = good;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < flips; ++k) {
      const std::size_t at = 2048 + rng() % (file.size() - 2048);
      // The first header's image lines and width are kept: they set the allowed size.
      if (at >= 2048 + 40 && at <= 2048 + 43) continue;
      file[at] = static_cast<char>(rng());
    }
    if (round % 10 == 0) file.resize(2048 + rng() % (file.size() - 2048));
    ::unlink(out_name().c_str());
    const Outcome o = run(file);
    ASSERT_GE(o.status, 0) << round;
    // A label of one 2048-byte record (width 32: 64 records); the zero fill (padding
    // included) is capped by the 64 declared lines of 32 bytes; decoded data is bounded by
    // the data (a predictive line takes at least one bit a pixel, a transform block at
    // least 3 bits).
    ASSERT_LE(o.output.size(), 2048u + 64u * 32 + file.size() * 8 * 256 / 3) << round;
  }
}

}  // namespace
