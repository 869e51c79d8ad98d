// Previous-pixel compressed images end to end: fixed-length and undefined records, escapes split
// across records, and the refusals and read failures, through the real binary.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"
#include "support/image_files.h"

namespace vornex::test {
namespace {

// Writes 16-bit previous-pixel images with their labels, converts them and checks exit code, error
// text and JPEG bytes. For the successful runs split_escape_samples provides samples,
// previous_pixel_bytes codes them, and reduce16 gives the grays expected in the output. The same
// stream is stored under several record organisations, all of which must give one picture. The
// failing runs use short streams written by hand and must end with the exact messages and no
// output.
const std::string kPreamble = "vornex - Assuming 8 bit, 256 gray scaled image.\nReading Label\n";
// Ends the error text when reading samples fails. Images refused at an earlier step end with the
// second line only.
const std::string kReadFailed =
    "RyReadPartialImage: RyReadImagePixels "
    "returned error\nERROR - Read image failed.\n";

std::string listing(const std::vector<std::string>& keywords) {
  std::string out = kPreamble + "\nOBJECT = IMAGE\n";
  for (const auto& k : keywords) {
    // The name and the value are cut out around " = ", so each keyword needs it; at most 30
    // characters of the value are kept.
    const auto eq = k.find(" = ");
    out += "   " + k.substr(0, eq) + " = " + k.substr(eq + 3, 30) + "\n";
  }
  return out + "\n\n";
}

// The converter's reduction of 16-bit samples from 0 to 32767: a linear map from the image's
// minimum and maximum, in single precision, truncated.
std::vector<std::uint8_t> reduce16(const std::vector<std::int16_t>& samples) {
  // The search for the maximum starts at 0 and not at the first sample, so the result fits the
  // converter only for samples that are not negative, such as those made below.
  std::int32_t maxi = 0;
  std::int32_t mini = 32767;
  for (const std::int16_t v : samples) {
    if (v > maxi) maxi = v;
    if (v < mini) mini = v;
  }
  const float scale = static_cast<float>(maxi - mini + 1) / 256.0f;
  std::vector<std::uint8_t> out;
  for (const std::int16_t v : samples) {
    const float q = static_cast<float>(v - mini) / scale;
    out.push_back(static_cast<std::uint8_t>(static_cast<long long>(q) & 0xFF));
  }
  return out;
}

std::vector<std::string> pp_keywords(int lines, int samples, int bits = 16) {
  return {"LINES = " + std::to_string(lines), "LINE_SAMPLES = " + std::to_string(samples),
          "SAMPLE_TYPE = MSB_INTEGER", "SAMPLE_BITS = " + std::to_string(bits),
          "ENCODING_TYPE = PREVIOUS_PIXEL"};
}

std::string detached(const std::vector<std::string>& file_keywords,
                     const std::vector<std::string>& image_keywords) {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3"};
  lines.insert(lines.end(), file_keywords.begin(), file_keywords.end());
  // The pointer fixes the name of the data file, so the tests must write the coded bytes to
  // img.dat.
  lines.emplace_back("^IMAGE = \"img.dat\"");
  lines.emplace_back("OBJECT = IMAGE");
  // The indentation is for the label only; the expected listing is made from the keywords without
  // it.
  for (const auto& k : image_keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  lines.emplace_back("END");
  return label_lines(lines);
}

constexpr int kLines = 32;
constexpr int kSamples = 40;

// 32 x 40 samples whose coded stream has an escape starting at byte 511 (its value bytes open the
// next 512-byte piece) and one starting at byte 1022 (its low byte opens the piece after), the rest
// small differences going both ways.
std::vector<std::int16_t> split_escape_samples() {
  std::vector<std::int16_t> s = {3000};  // bytes 0-2
  auto small_steps = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // Steps run from -40 to 100, small enough for one byte each. The extra 60 at every seventh
      // step lets the values climb, by 4320 over 508 steps, while all stay within 16 bits.
      const int step = (i % 5) * 20 - 40 + (i % 7 == 0 ? 60 : 0);
      s.push_back(static_cast<std::int16_t>(s.back() + step));
    }
  };
  small_steps(508);                                         // bytes 3-510
  // A jump of 5000 does not fit in a one-byte difference, so it is coded as a three-byte escape.
  // The number of small steps before it decides where the escape starts.
  s.push_back(static_cast<std::int16_t>(s.back() + 5000));  // bytes 511-513
  small_steps(508);                                         // bytes 514-1021
  s.push_back(static_cast<std::int16_t>(s.back() - 6000));  // bytes 1022-1024
  // The count is taken before anything is added: 1280 - 1019 = 261 steps fill the image.
  small_steps(kLines * kSamples - static_cast<int>(s.size()));
  return s;
}

struct OrganisationCase {
  const char* what;
  bool attached;
  std::vector<std::string> file_keywords;  // detached labels only
  int record_bytes;                        // the data is padded to whole records
};

// Lets googletest name the case in failure messages in place of a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const OrganisationCase& c) { return os << c.what; }

// The escapes cross record boundaries in both fixed lengths. With records of 3 bytes, the one at
// 511 starts on the second byte of its record and the one at 1022 on the last.
const OrganisationCase kOrganisations[] = {
    {"attached label, fixed-length records of 128", true, {}, 128},
    {"detached, fixed-length records of 128",
     false,
     {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 128"},
     128},
    {"detached, fixed-length records of 3",
     false,
     {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 3"},
     3},
    {"detached, undefined records", false, {"RECORD_TYPE = UNDEFINED"}, 1},
};

class PreviousPixelFiles : public testing::TestWithParam<OrganisationCase> {};

TEST_P(PreviousPixelFiles, Convert) {
  const OrganisationCase& c = GetParam();
  const std::vector<std::int16_t> samples = split_escape_samples();
  std::string data = previous_pixel_bytes(samples);
  // These checks keep the test meaningful: if the coding or the steps changed, the escapes would
  // move off the boundaries and the splits would go untested.
  ASSERT_EQ(static_cast<unsigned char>(data[511]), 0xFF);
  ASSERT_EQ(static_cast<unsigned char>(data[1022]), 0xFF);
  const std::vector<std::string> keywords = pp_keywords(kLines, kSamples);
  ScratchDir dir;
  if (c.attached) {
    dir.write("img.lbl", attached_fixed(keywords, data, c.record_bytes));
  } else {
    const auto rb = static_cast<std::size_t>(c.record_bytes);
    // Rounds up to whole records: the 1286 coded bytes become 1408 for records of 128 and 1287 for
    // records of 3, and stay 1286 for a length of 1. The filler lies after the last sample and
    // must not affect the picture.
    data.resize((data.size() + rb - 1) / rb * rb, '\x7f');
    dir.write("img.lbl", detached(c.file_keywords, keywords));
    dir.write("img.dat", data);
  }
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.err, listing(keywords));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, encode_gray_jpeg(kLines, kSamples, reduce16(samples))) << "the JPEG differs";
}

INSTANTIATE_TEST_SUITE_P(Organisations, PreviousPixelFiles, testing::ValuesIn(kOrganisations));

struct FailureCase {
  const char* what;
  std::vector<std::string> keywords;
  std::string data;
  std::vector<std::string> file_keywords;
  std::string messages;  // after the listing
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.what; }

const std::vector<std::string> kUndefined = {"RECORD_TYPE = UNDEFINED"};

// A 2 x 2 image needs four samples. In the truncated stream an escape and two differences give
// three, and the fourth is an escape without its low byte. The initializers copy kReadFailed and
// kUndefined at start-up, so both must be defined above this table.
const FailureCase kFailures[] = {
    {"a first byte that is no escape", pp_keywords(2, 2), std::string("\x0a\x80\x80\x80", 4),
     kUndefined,
     "RyReadImagePixels: first byte in Previous Pixel compressed data was not "
     "a 255.\n" +
         kReadFailed},
    {"data ending inside an escape", pp_keywords(2, 2),
     std::string("\xff\x01\x00\x80\x80\xff\x02", 7), kUndefined,
     "RyReadImagePixels: RylReadStream returned error, aborting.\n" + kReadFailed},
    {"8-bit previous-pixel samples", pp_keywords(2, 2, 8),
     std::string("\xff\x01\x00\x80\x80\x80", 6), kUndefined,
     "RyOpenImage: Previous Pixel compressed images must have 16 SAMPLE_BITS, "
     "not 8.\n"
     "ERROR - Read image failed.\n"},
    {"line prefix bytes",
     [] {
       auto k = pp_keywords(2, 2);
       // The stream of this case is complete and well formed, so the prefix bytes alone cause the
       // refusal.
       k.emplace_back("LINE_PREFIX_BYTES = 2");
       return k;
     }(),
     std::string("\xff\x01\x00\x80\x80\x80", 6), kUndefined,
     "RyReadImage: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported "
     "for multiband or "
     "Previous Pixel compressed images.\nERROR - Read image failed.\n"},
    {"variable-length records",
     pp_keywords(2, 2),
     std::string("\x06\x00\xff\x01\x00\x80\x80\x80", 8),
     {"RECORD_TYPE = VARIABLE_LENGTH", "RECORD_BYTES = 6"},
     "RyOpenImage does not support variable-length record files  except for "
     "HFD compressed "
     "images.\nERROR - Read image failed.\n"},
};

class PreviousPixelFailures : public testing::TestWithParam<FailureCase> {};

// The listing comes first in all cases, including those refused before any sample is read, so the
// label is reported in full before the image is opened.
TEST_P(PreviousPixelFailures, StopTheConversion) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  dir.write("img.lbl", detached(c.file_keywords, c.keywords));
  dir.write("img.dat", c.data);
  const RunResult r = run_vornex(dir, {"-if", "img.lbl"});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_EQ(r.err, listing(c.keywords) + c.messages);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviousPixelFailures, testing::ValuesIn(kFailures));

}  // namespace
}  // namespace vornex::test
