// --threads through the real binary: its values, and pictures made on several threads,
// which are one libjpeg compressor's bytes with a restart interval of one strip and the
// very picture of the single-thread run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "driver/picture.h"
#include "driver/scaling.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/picture_files.h"

namespace vornex::test {
namespace {

// Runs the real binary in a scratch directory and compares what it writes, its messages and its
// exit codes with a reference. The option cases need no input file; the picture and layout cases
// first build a label and samples from a seeded generator. A run on one thread comes first and
// sets the messages and the decoded picture to match. The bytes expected from several threads are
// made in this process by encode_gray_jpeg, with a restart interval worked out from
// driver::jpeg_strip_block_rows. That interval depends on the picture's size and not on the thread
// count, so one expected string serves every count tried.
struct OptionCase {
  std::vector<std::string> args;
  // The whole of standard error, compared for equality, so one extra line fails the case.
  const char* err;
};

// The first two rows end the command line at the option, so its value is missing; the others give
// a value that must be refused. Zero and 257 sit just outside the range, and the signed, spaced
// and trailing-letter forms check that the whole text must be digits. The twenty nines overflow
// even 64 bits, so a parser that wraps or stops early would show here.
const OptionCase kOptionCases[] = {
    {{"-if", "img.lbl", "--threads"}, "Command line option \"--threads\" must be followed by N\n"},
    {{"-j"}, "Command line option \"-j\" must be followed by N\n"},
    {{"-j", "0", "-if", "img.lbl"},
     "vornex: --threads takes a whole number from 1 to 256, not \"0\"\n"},
    {{"--threads", "257"}, "vornex: --threads takes a whole number from 1 to 256, not \"257\"\n"},
    {{"-j", "-2"}, "vornex: --threads takes a whole number from 1 to 256, not \"-2\"\n"},
    {{"-j", "+2"}, "vornex: --threads takes a whole number from 1 to 256, not \"+2\"\n"},
    {{"-j", " 2"}, "vornex: --threads takes a whole number from 1 to 256, not \" 2\"\n"},
    {{"-j", "4x"}, "vornex: --threads takes a whole number from 1 to 256, not \"4x\"\n"},
    {{"-j", ""}, "vornex: --threads takes a whole number from 1 to 256, not \"\"\n"},
    {{"-j", "99999999999999999999"},
     "vornex: --threads takes a whole number from 1 to 256, not \"99999999999999999999\"\n"},
};

class ThreadsOption : public testing::TestWithParam<OptionCase> {};

// The directory is empty, so img.lbl does not exist in the cases that name it: the complaint about
// the option has to come before any about the input.
TEST_P(ThreadsOption, RefusesWhatIsNotOneTo256) {
  const OptionCase& c = GetParam();
  ScratchDir dir;
  const RunResult r = run_vornex(dir, c.args);
  EXPECT_EQ(r.exit_code, 20);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadsOption, testing::ValuesIn(kOptionCases));

TEST(ThreadsOptionHelp, IsListed) {
  ScratchDir dir;
  const RunResult r = run_vornex(dir, {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  // The newlines at both ends of the searched text make it match a complete line of the help and
  // not part of a longer one.
  EXPECT_NE(r.out.find("\n   --threads, -j N        use N threads (default 1); in a batch, N "
                       "inputs at a time\n"),
            std::string::npos)
      << r.out;
}

// The restart interval a JPEG's DRI segment gives, or 0 without one.
unsigned restart_interval_of(const std::string& jpeg) {
  // Starts at 2 to step over the two-byte start-of-image marker, which has no length. Each turn
  // needs four bytes, marker and length, and ends the walk if the next byte is not 0xFF.
  for (std::size_t at = 2; at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF;) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length =
        (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8) |
        static_cast<unsigned char>(jpeg[at + 3]);
    // The segment is FF DD, a two-byte length, then the interval with its high byte first: 02 F8
    // gives 2 * 256 + 248 = 760.
    if (marker == 0xDD && at + 6 <= jpeg.size()) {
      return (static_cast<unsigned>(static_cast<unsigned char>(jpeg[at + 4])) << 8) |
             static_cast<unsigned char>(jpeg[at + 5]);
    }
    // Compressed data follows the start-of-scan header and cannot be walked by segment lengths, so
    // the search ends here.
    if (marker == 0xDA) break;
    // The length counts its own two bytes but not the two of the marker, hence the 2.
    at += 2 + length;
  }
  return 0;
}

// Selects how make() stores the samples and which reduction gives the expected picture.
enum class Kind { kU8, kMsb16, kIeee32, kLsbInt32 };

struct PictureCase {
  const char* what;
  Kind kind;
  int width;
  int height;
};

// The odd sizes leave partial blocks at the edges: 601 samples need 76 blocks across, and 1025
// lines are 128 full block rows and one line more.
const PictureCase kPictureCases[] = {
    {"8-bit, many strips, odd sizes", Kind::kU8, 601, 1499},
    {"8-bit, one strip", Kind::kU8, 1000, 64},
    {"8-bit, one block", Kind::kU8, 5, 3},
    {"16-bit MSB, many strips", Kind::kMsb16, 640, 1280},
    {"16-bit MSB, the last strip one line", Kind::kMsb16, 512, 1025},
    {"32-bit IEEE, many strips", Kind::kIeee32, 777, 1003},
    {"32-bit LSB integers, many strips", Kind::kLsbInt32, 600, 1100},
};

// The stored file of the case (seeded), and the 8-bit picture the classic maps make of it.
struct Made {
  std::vector<std::string> keywords;
  // Sample bytes in the file's order, without the label.
  std::string data;
  // One byte per sample, row by row, as the encoder takes them.
  std::vector<std::uint8_t> picture;
};

// The seed comes from the size alone, so a case gives the same bytes on every run; 601 x 1499
// seeds with 601 * 31 + 1499 = 20130.
Made make(const PictureCase& c) {
  Made m;
  std::mt19937 rng(static_cast<std::uint32_t>(c.width * 31 + c.height));
  const std::size_t n = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
  // The same samples in this machine's byte order, for the reductions, which work in place. It
  // stays empty for 8-bit samples, which need no mapping.
  std::vector<unsigned char> native;
  const char* type = "UNSIGNED_INTEGER";
  int bits = 8;
  // Smooth rows with bands of noise; the extremes fall far apart (the minimum in the last
  // sample), so that a range pass split among threads must merge every part to find them.
  const auto value = [&](std::size_t i) {
    const std::size_t x = i % static_cast<std::size_t>(c.width);
    const std::size_t y = i / static_cast<std::size_t>(c.width);
    // Lies between 0.1 and 0.9, so the 0.0 set below stays the only minimum.
    const double smooth =
        0.5 + 0.4 * std::sin(static_cast<double>(x) / 37.0 + static_cast<double>(y) / 53.0);
    // Noise falls on rows 0 to 15, 48 to 63 and so on. Each noisy sample draws from the generator,
    // so value() must be called once per sample and in order.
    const double noise = (y / 16) % 3 == 0 ? static_cast<double>(rng() % 1000) / 4000.0 : 0.0;
    // Smooth plus noise can pass 1.0; the cap at 0.98 keeps the single 1.0 at n / 3 the only
    // maximum.
    double v = std::min(0.98, smooth + noise);
    if (i == n / 3) v = 1.0;
    if (i == n - 1) v = 0.0;
    return v;
  };
  switch (c.kind) {
    case Kind::kU8:
      for (std::size_t i = 0; i < n; ++i) {
        // The extremes become 255 and 0, and the byte stored is also the byte expected in the
        // picture.
        const auto b = static_cast<std::uint8_t>(value(i) * 255.0);
        m.data.push_back(static_cast<char>(b));
        m.picture.push_back(b);
      }
      break;
    case Kind::kMsb16:
      type = "MSB_INTEGER";
      bits = 16;
      for (std::size_t i = 0; i < n; ++i) {
        // Runs from -1000 to 29000, so reading the samples as unsigned would change the range and
        // the picture.
        const auto v = static_cast<std::int16_t>(value(i) * 30000.0 - 1000.0);
        put_be16(m.data, static_cast<std::uint16_t>(v));
        native.resize(native.size() + 2);
        std::memcpy(native.data() + native.size() - 2, &v, 2);
      }
      vornex::reduce16(native.data(), n, vornex::SampleSign::kSigned);
      break;
    case Kind::kIeee32:
      type = "IEEE_REAL";
      bits = 32;
      for (std::size_t i = 0; i < n; ++i) {
        // Runs from -0.05 to 0.65, so the range has to handle negative reals and fractions.
        const auto v = static_cast<float>(value(i) * 0.7 - 0.05);
        put_ieee_be(m.data, v);
        native.resize(native.size() + 4);
        std::memcpy(native.data() + native.size() - 4, &v, 4);
      }
      vornex::reduce_float(native.data(), n);
      break;
    case Kind::kLsbInt32:
      type = "LSB_INTEGER";
      bits = 32;
      for (std::size_t i = 0; i < n; ++i) {
        // Runs from -2.0e9 to 2.0e9. Both ends fit in 32 signed bits but their distance, 4.0e9,
        // does not, so the mapping has to compute the span in something wider.
        const auto v = static_cast<std::int32_t>(value(i) * 4.0e9 - 2.0e9);
        put_le32(m.data, static_cast<std::uint32_t>(v));
        native.resize(native.size() + 4);
        std::memcpy(native.data() + native.size() - 4, &v, 4);
      }
      vornex::reduce_int32(native.data(), n, vornex::SampleSign::kSigned);
      break;
  }
  // The reductions leave their n result bytes at the front of the buffer. The test for empty
  // matters: for 8-bit samples the picture is already filled and there is nothing here to copy.
  if (!native.empty())
    m.picture.assign(native.begin(), native.begin() + static_cast<std::ptrdiff_t>(n));
  m.keywords = {"LINES = " + std::to_string(c.height), "LINE_SAMPLES = " + std::to_string(c.width),
                "SAMPLE_TYPE = " + std::string(type), "SAMPLE_BITS = " + std::to_string(bits)};
  return m;
}

class ThreadsPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(ThreadsPicture, IsOneCompressorsWithStripRestartsAndTheSinglePicture) {
  const PictureCase& c = GetParam();
  const Made m = make(c);
  ScratchDir dir;
  dir.write("img.lbl", attached_fixed(m.keywords, m.data, 512));

  const RunResult single = run_vornex(dir, {"-if", "img.lbl"});
  ASSERT_EQ(single.exit_code, 0) << single.err;
  // Checks the expected picture itself, without restarts, before the runs on several threads are
  // judged by it.
  ASSERT_TRUE(single.out == encode_gray_jpeg(c.height, c.width, m.picture)) << c.what;
  const RunResult one = run_vornex(dir, {"-j", "1", "-if", "img.lbl"});
  EXPECT_EQ(one.exit_code, 0);
  EXPECT_TRUE(one.out == single.out) << "--threads 1 is the single stream: " << c.what;

  const std::int64_t block_rows = driver::jpeg_strip_block_rows(c.width, c.height);
  // A strip that covers the whole height leaves nothing to restart between, so the interval is
  // then 0 and the expected bytes are the plain stream's.
  const bool strips = block_rows * 8 < c.height;
  // The interval counts 8 x 8 blocks, since a gray JPEG codes one block at a time. A width of 601
  // gives (601 + 7) / 8 = 76 blocks in each block row of the strip.
  const unsigned interval = strips ? static_cast<unsigned>(block_rows * ((c.width + 7) / 8)) : 0;
  const std::string expected = encode_gray_jpeg(c.height, c.width, m.picture, interval);
  for (const char* threads : {"2", "4", "7"}) {
    const RunResult r = run_vornex(dir, {"--threads", threads, "-if", "img.lbl"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, single.err) << c.what;
    // Implied by the byte comparison below, but it tells a wrong interval apart from wrong picture
    // data.
    EXPECT_EQ(restart_interval_of(r.out), interval) << c.what;
    ASSERT_TRUE(r.out == expected) << c.what << ", " << threads << " threads";
  }
  // The same picture through -o: the file is the stream's bytes (the stream is closed once,
  // by the destination).
  const RunResult to_file = run_vornex(dir, {"-j", "3", "-o", "p.jpg", "-if", "img.lbl"});
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_TRUE(dir.read("p.jpg") == expected) << c.what << " through -o";
  // Every threaded output equals the expected bytes, so decoding those once covers all thread
  // counts. Restart markers change the stream but not the coefficients, so the pixels must match
  // exactly.
  const auto decoded = decode_jpeg(expected);
  const auto decoded_single = decode_jpeg(single.out);
  ASSERT_TRUE(decoded.has_value() && decoded_single.has_value());
  EXPECT_TRUE(decoded->pixels == decoded_single->pixels) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadsPicture, testing::ValuesIn(kPictureCases));

// Where the band's stored lines lie: in records or a stream of bytes, with line prefixes
// and suffixes, one band of several in each storage order, in a file that holds all of it
// or ends early. Each is read on several threads from where its lines are stored, except
// the file that ends early (read in order, as on one thread).
struct LayoutCase {
  const char* what;
  std::vector<std::string> file_keywords;  // before the pointer
  std::string pointer;
  std::vector<std::string> image_keywords;  // besides LINES and LINE_SAMPLES
  // This and the next four fields repeat in numbers what the keywords and the pointer say. The
  // test does not parse the text, so both must be changed together.
  int bytes_a_sample;
  int bands;
  int prefix;
  int suffix;
  // Pointers count from 1: byte 1001 skips 1000 bytes, and record 3 of 1000-byte records skips
  // 2000.
  int skip;  // stored bytes before the image
  std::vector<std::string> args;
  // Taken off before any padding to whole records. The one case that uses it drops 300 lines of
  // 700 two-byte samples, 420000 bytes.
  std::size_t cut;  // stored bytes left off the end of the file
};

const LayoutCase kLayoutCases[] = {
    {"undefined records at a byte offset",
     {"RECORD_TYPE = UNDEFINED"},
     "^IMAGE = (\"img.dat\", 1001 <BYTES>)",
     {"SAMPLE_TYPE = MSB_INTEGER", "SAMPLE_BITS = 16"},
     2,
     1,
     0,
     0,
     1000,
     {},
     0},
    {"fixed-length records of 1000 bytes, the image in the third",
     {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 1000", "FILE_RECORDS = 2000"},
     "^IMAGE = (\"img.dat\", 3)",
     {"SAMPLE_TYPE = IEEE_REAL", "SAMPLE_BITS = 32"},
     4,
     1,
     0,
     0,
     2000,
     {},
     0},
    {"one fixed-length record of 2 MiB (fewer sources than threads at 200 threads)",
     {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 2097152", "FILE_RECORDS = 1"},
     "^IMAGE = \"img.dat\"",
     {"SAMPLE_TYPE = MSB_UNSIGNED_INTEGER", "SAMPLE_BITS = 16"},
     2,
     1,
     0,
     0,
     0,
     {},
     0},
    {"line prefix and suffix bytes",
     {"RECORD_TYPE = UNDEFINED"},
     "^IMAGE = \"img.dat\"",
     {"SAMPLE_TYPE = LSB_INTEGER", "SAMPLE_BITS = 16", "LINE_PREFIX_BYTES = 7",
      "LINE_SUFFIX_BYTES = 3"},
     2,
     1,
     7,
     3,
     0,
     {},
     0},
    {"band 2 of 3, band sequential",
     {"RECORD_TYPE = UNDEFINED"},
     "^IMAGE = \"img.dat\"",
     {"SAMPLE_TYPE = MSB_INTEGER", "SAMPLE_BITS = 16", "BANDS = 3",
      "BAND_STORAGE_TYPE = BAND_SEQUENTIAL"},
     2,
     3,
     0,
     0,
     0,
     {"--band", "2"},
     0},
    {"band 3 of 3, line interleaved",
     {"RECORD_TYPE = UNDEFINED"},
     "^IMAGE = \"img.dat\"",
     {"SAMPLE_TYPE = VAX_REAL", "SAMPLE_BITS = 32", "BANDS = 3",
      "BAND_STORAGE_TYPE = LINE_INTERLEAVED"},
     4,
     3,
     0,
     0,
     0,
     {"--band", "3"},
     0},
    {"band 2 of 3, sample interleaved",
     {"RECORD_TYPE = UNDEFINED"},
     "^IMAGE = \"img.dat\"",
     {"SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8", "BANDS = 3",
      "BAND_STORAGE_TYPE = SAMPLE_INTERLEAVED"},
     1,
     3,
     0,
     0,
     0,
     {"--band", "2"},
     0},
    {"8-bit samples stretched",
     {"RECORD_TYPE = UNDEFINED"},
     "^IMAGE = \"img.dat\"",
     {"SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8"},
     1,
     1,
     0,
     0,
     0,
     {"--stretch", "minmax"},
     0},
    {"a file that ends 300 lines early",
     {"RECORD_TYPE = UNDEFINED"},
     "^IMAGE = \"img.dat\"",
     {"SAMPLE_TYPE = MSB_INTEGER", "SAMPLE_BITS = 16"},
     2,
     1,
     0,
     0,
     0,
     {},
     300 * 2 * 700},
};

class ThreadsLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ThreadsLayout, GivesThePictureOfOneThread) {
  const LayoutCase& c = GetParam();
  const int width = 700;
  const int height = 1200;
  // Seeded by the length of the description, so rewording a case can change its data.
  std::mt19937 rng(static_cast<std::uint32_t>(std::strlen(c.what)));
  // Each stored line: its prefix, the samples of every band in the storage order, its
  // suffix; samples are random bytes (32-bit ones kept finite and normal for the reals).
  std::string data(static_cast<std::size_t>(c.skip), '\x55');
  const std::size_t samples = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(c.bands);
  // Prefix and suffix are counted once per line, which is enough because the cases with several
  // bands have neither. With 7 and 3 bytes it comes to 1200 * 1400 + 1200 * 10 = 1692000.
  const std::size_t lines_bytes =
      samples * static_cast<std::size_t>(c.bytes_a_sample) +
      static_cast<std::size_t>(height) * static_cast<std::size_t>(c.prefix + c.suffix);
  // Since the bytes are random, nothing is laid out by band here; the storage order in the label
  // alone decides which of them belong to the band chosen.
  for (std::size_t i = 0; i < lines_bytes; ++i) {
    auto byte = static_cast<char>(rng() & 0xFF);
    // The first byte of every sample: a modest exponent for the reals (VAX and IEEE alike).
    if (c.bytes_a_sample == 4 && c.prefix == 0 && i % 4 == 0) byte = static_cast<char>(0x3F);
    // A VAX real keeps its sign and upper exponent bits in the second byte. Values 0x40 to 0x7F
    // clear the sign and set the top exponent bit, so no sample is zero or a reserved operand.
    // Counting i by fours finds the sample's bytes only while lines have no prefix or suffix.
    if (c.bytes_a_sample == 4 && c.prefix == 0 && i % 4 == 1 &&
        c.image_keywords[0].find("VAX") != std::string::npos) {
      byte = static_cast<char>(0x40 + (rng() & 0x3F));
    }
    data.push_back(byte);
  }
  data.resize(data.size() - c.cut);
  // A file of fixed-length records is whole records long.
  if (c.file_keywords[0] == "RECORD_TYPE = FIXED_LENGTH") {
    // Relies on RECORD_TYPE being the first file keyword and RECORD_BYTES the second.
    const std::size_t record =
        std::stoul(c.file_keywords[1].substr(std::strlen("RECORD_BYTES = ")));
    // Rounds up to whole records: 1680000 bytes of samples become one record of 2097152, while a
    // size that already divides evenly is unchanged.
    data.resize((data.size() + record - 1) / record * record, '\0');
  }
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3"};
  lines.insert(lines.end(), c.file_keywords.begin(), c.file_keywords.end());
  lines.push_back(c.pointer);
  lines.emplace_back("OBJECT = IMAGE");
  lines.push_back("  LINES = " + std::to_string(height));
  lines.push_back("  LINE_SAMPLES = " + std::to_string(width));
  for (const std::string& k : c.image_keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  lines.emplace_back("END");
  ScratchDir dir;
  dir.write("img.lbl", label_lines(lines));
  dir.write("img.dat", data);

  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-if", "img.lbl"});
  // Puts the options of one run ahead of the case's own. The list is taken by value, so each run
  // starts from a fresh one.
  const auto with = [&](std::vector<std::string> front) {
    front.insert(front.end(), args.begin(), args.end());
    return front;
  };
  const RunResult one = run_vornex(dir, with({"-j", "1"}));
  ASSERT_EQ(one.exit_code, 0) << c.what << ": " << one.err;
  // PGM stores samples without loss, so this run yields the exact 8-bit pixels after band choice
  // and mapping. Pixels decoded from the JPEG would already carry its coding loss and could not
  // rebuild the expected bytes.
  const RunResult pgm = run_vornex(dir, with({"-j", "1", "--format", "pgm"}));
  ASSERT_EQ(pgm.exit_code, 0) << c.what << ": " << pgm.err;
  const std::optional<GrayPicture> picture = decode_pgm(pgm.out);
  ASSERT_TRUE(picture.has_value() && picture->bits == 8) << c.what;
  const std::vector<std::uint8_t> pixels(picture->samples.begin(), picture->samples.end());
  const auto decoded_one = decode_jpeg(one.out);
  ASSERT_TRUE(decoded_one.has_value());

  const std::int64_t block_rows = driver::jpeg_strip_block_rows(width, height);
  // With a single strip the interval below would be wrong and the threads would have nothing to
  // divide.
  ASSERT_LT(block_rows * 8, height) << "the picture must be cut into strips";
  const auto interval = static_cast<unsigned>(block_rows * ((width + 7) / 8));
  const std::string expected = encode_gray_jpeg(height, width, pixels, interval);
  // 200 is within the option's limit but far more than the picture's 150 block rows.
  for (const char* threads : {"2", "5", "200"}) {
    const RunResult many = run_vornex(dir, with({"-j", threads}));
    ASSERT_EQ(many.exit_code, 0) << c.what << ": " << many.err;
    // Messages must not depend on the thread count either, which matters for the file that ends
    // early.
    EXPECT_EQ(many.err, one.err) << c.what;
    ASSERT_TRUE(many.out == expected) << c.what << ", " << threads << " threads";
    const auto decoded = decode_jpeg(many.out);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->pixels == decoded_one->pixels) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadsLayout, testing::ValuesIn(kLayoutCases));

// Pictures that are refused (no lines; wider or taller than libjpeg allows): the run with
// threads ends as the single-thread run does, with the same message and exit code.
TEST(ThreadsFailures, RefusedPicturesFailAsTheSingleStreamDoes) {
  struct Refused {
    int lines;
    int samples;
  };
  // 65501 is one more than the 65500 samples allowed on a side.
  for (const Refused c : {Refused{0, 4}, Refused{1, 65501}, Refused{65501, 1}}) {
    ScratchDir dir;
    // At least one line of samples is written even when the label says none, so the refusal is due
    // to LINES and not to an empty image.
    const std::size_t n =
        static_cast<std::size_t>(std::max(1, c.lines)) * static_cast<std::size_t>(c.samples);
    dir.write("img.lbl", attached_fixed({"LINES = " + std::to_string(c.lines),
                                         "LINE_SAMPLES = " + std::to_string(c.samples),
                                         "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER"},
                                        std::string(n, '\x01'), 4096));
    const RunResult single = run_vornex(dir, {"-if", "img.lbl"});
    const RunResult many = run_vornex(dir, {"-j", "8", "-if", "img.lbl"});
    // Without this, two runs that both succeed would pass the comparisons below.
    EXPECT_NE(single.exit_code, 0) << c.lines << " x " << c.samples;
    EXPECT_EQ(many.exit_code, single.exit_code) << c.lines << " x " << c.samples;
    EXPECT_EQ(many.err, single.err) << c.lines << " x " << c.samples;
  }
}

}  // namespace
}  // namespace vornex::test
