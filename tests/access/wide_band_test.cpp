// Bands whose data pass 2 GiB: the whole-band read gives a record of the band's 64-bit size
// with every sample where it belongs, and the image handles give lines and rectangles
// from beyond the 2 GiB and 4 GiB marks of the file. The image is a sparse file (a hole of
// zeros with a few known samples written into it), so that only the read touches memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access/ry.h"
#include "label/tree_handle.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/message_capture.h"
#include "support/object_records.h"

namespace {

using vornex::TreeHandle;
using vornex::test::label_lines;
using vornex::test::MessageCapture;
using vornex::test::ScratchDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// The memory the system says it can still give (MemAvailable), in bytes; 0 when unknown.
std::int64_t available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  std::int64_t kib = 0;
  std::string unit;
  while (meminfo >> name >> kib >> unit) {
    if (name == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

using Handle = vornex::test::ImageRecord;
using Object = vornex::test::ObjectRecord;

// Two band-sequential bands of 16385 lines of 65536 MSB 16-bit samples: each band is
// 2,147,614,720 bytes (65536 more than 2^31), so band 2 starts beyond 2 GiB, and file
// byte 2^32 is the first byte of its line 16384.
constexpr std::int32_t kLines = 16385;
constexpr std::int32_t kSamples = 65536;
constexpr std::int64_t kLineBytes = std::int64_t{kSamples} * 2;
constexpr std::int64_t kBandBytes = kLineBytes * kLines;

// Where sample (line, sample) of `band` (all from 1) is stored.
std::int64_t stored_at(int band, std::int32_t line, std::int32_t sample) {
  return (band - 1) * kBandBytes + (line - 1) * kLineBytes + std::int64_t{sample - 1} * 2;
}

using Place = std::pair<std::int32_t, std::int32_t>;  // (line, sample), from 1

// The image file: a hole with known samples written into each band, and what was written.
class WideImage {
 public:
  WideImage() {
    dir_.write(
        "wide.lbl",
        label_lines({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED", "^IMAGE = \"wide.dat\"",
                     "OBJECT = IMAGE", "  LINES = 16385", "  LINE_SAMPLES = 65536",
                     "  SAMPLE_BITS = 16", "  SAMPLE_TYPE = MSB_UNSIGNED_INTEGER", "  BANDS = 2",
                     "  BAND_STORAGE_TYPE = BAND_SEQUENTIAL", "END_OBJECT = IMAGE", "END"}));
    const std::string data = dir_.file("wide.dat");
    const int fd = ::open(data.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ok_ = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(2 * kBandBytes)) == 0;
    // Near the start, on both sides of band byte 2^31 (the end of line 16384), on both
    // sides of file byte 2^32 (band 2's line 16384 starts there), a small patch beyond all
    // of them, and the last sample.
    std::vector<Place> places = {
        {1, 1},     {1, 2},     {2, 7},         {16384, 65535}, {16384, 65536},
        {16385, 1}, {16385, 2}, {16383, 65536}, {16384, 1},     {kLines, kSamples}};
    for (std::int32_t line = 16383; line <= 16385; ++line) {
      for (std::int32_t sample = 40000; sample <= 40004; ++sample)
        places.emplace_back(line, sample);
    }
    for (int band = 1; band <= 2 && ok_; ++band) {
      for (const Place& p : places) {
        // Never 0 (the hole's value), and different in the two bands.
        const auto value = static_cast<std::uint16_t>((0x0101U * static_cast<std::uint32_t>(band) +
                                                       static_cast<std::uint32_t>(p.first) * 31 +
                                                       static_cast<std::uint32_t>(p.second) * 7) |
                                                      1U);
        const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8),
                                        static_cast<unsigned char>(value & 0xFF)};
        ok_ = ::pwrite(fd, bytes, 2, static_cast<off_t>(stored_at(band, p.first, p.second))) == 2;
        written_[band - 1][p] = value;
      }
    }
    if (fd >= 0 && ::close(fd) != 0) ok_ = false;
  }

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] std::string label() const { return dir_.file("wide.lbl"); }
  // The sample the band holds at (line, sample): what was written there, else 0.
  [[nodiscard]] std::uint16_t sample(int band, const Place& p) const {
    const auto& written = written_[band - 1];
    const auto found = written.find(p);
    return found == written.end() ? 0 : found->second;
  }
  [[nodiscard]] const std::map<Place, std::uint16_t>& written(int band) const {
    return written_[band - 1];
  }

 private:
  ScratchDir dir_;
  bool ok_ = false;
  std::map<Place, std::uint16_t> written_[2];
};

std::uint16_t native_at(const unsigned char* block, std::int64_t index) {
  std::uint16_t v = 0;
  std::memcpy(&v, block + index * 2, 2);
  return v;
}

struct Label {
  TreeHandle root;
  TEVTREE* image = nullptr;
  explicit Label(const std::string& path) : root(RyParseLabelFile(path.c_str(), nullptr, 1, 1)) {
    if (root) image = TevFindObject(root.get(), "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  }
};

// The keywords of a label copy, one "NAME = value" line each; LINES is left out.
std::string keywords_but_lines(const TEVTREE* copy) {
  std::string out;
  for (const TEVKWD* k = copy != nullptr ? copy->first_kwd : nullptr; k != nullptr; k = k->right) {
    if (std::strcmp(k->name, "LINES") == 0) continue;
    out += std::string(k->name) + " = " + (k->value != nullptr ? k->value : "") + "\n";
  }
  return out;
}

// Each read holds a band of more than 2 GiB in memory, once.
constexpr std::int64_t kMemoryNeeded = std::int64_t{8} << 30;

TEST(WideBands, WholeBandReadAndHandlesPassTwoGibibytes) {
  if (kUnderSanitizer) {
    GTEST_SKIP() << "a band of more than 2 GiB is too large and too slow under AddressSanitizer";
  }
  if (available_memory() < kMemoryNeeded) {
    GTEST_SKIP() << "fewer than 8 GiB of memory are available for a band of more than 2 GiB";
  }
  const WideImage image;
  ASSERT_TRUE(image.ok()) << "the sparse image file could not be made";
  MessageCapture messages;

  {
    // Band 2: 2,147,614,720 bytes from file byte 2,147,614,720 on.
    Label label(image.label());
    ASSERT_NE(label.image, nullptr);
    Object band(RyReadImage(label.image, 2));
    ASSERT_TRUE(band) << messages.text();
    ASSERT_NE(band->data_ptr, nullptr);
    EXPECT_EQ(band->size, kBandBytes);
    EXPECT_EQ(band->is_in_memory, 1);
    for (const auto& [place, value] : image.written(2)) {
      const std::int64_t index = std::int64_t{place.first - 1} * kSamples + place.second - 1;
      EXPECT_EQ(native_at(band->data_ptr, index), value) << place.first << "," << place.second;
    }
    // Unwritten samples beside the written ones, and band 1's samples, are not there.
    EXPECT_EQ(native_at(band->data_ptr, 2), 0);
    EXPECT_EQ(native_at(band->data_ptr, std::int64_t{kLines} * kSamples - 2), 0);
    std::int32_t lines = 0;
    EXPECT_EQ(RyKwdValuetoLong("LINES", band->tevtree, &lines), 0);
    EXPECT_EQ(lines, kLines);
    // The label copy is the one the read of a band of three such lines gives.
    ScratchDir small;
    small.write(
        "small.lbl",
        label_lines({"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED", "^IMAGE = \"small.dat\"",
                     "OBJECT = IMAGE", "  LINES = 3", "  LINE_SAMPLES = 65536",
                     "  SAMPLE_BITS = 16", "  SAMPLE_TYPE = MSB_UNSIGNED_INTEGER", "  BANDS = 2",
                     "  BAND_STORAGE_TYPE = BAND_SEQUENTIAL", "END_OBJECT = IMAGE", "END"}));
    small.write("small.dat", std::string(static_cast<std::size_t>(6 * kLineBytes), '\0'));
    Label small_label(small.file("small.lbl"));
    ASSERT_NE(small_label.image, nullptr);
    Object small_band(RyReadImage(small_label.image, 2));
    ASSERT_TRUE(small_band) << messages.text();
    EXPECT_EQ(keywords_but_lines(band->tevtree), keywords_but_lines(small_band->tevtree));
    EXPECT_NE(keywords_but_lines(band->tevtree).find("SAMPLE_TYPE"), std::string::npos);
  }

  for (int band = 1; band <= 2; ++band) {
    Label label(image.label());
    ASSERT_NE(label.image, nullptr);
    Handle handle(RyOpenImage(label.image, band));
    ASSERT_TRUE(handle) << messages.text();
    // Lines 16383 to 16385, samples 39999 to 40005: beyond band byte 2^31 - 2^18 (and,
    // in band 2, beyond file byte 2^32).
    Object rectangle(RyReadPartialImage(handle.get(), 16383, 16385, 39999, 40005));
    ASSERT_TRUE(rectangle) << messages.text();
    ASSERT_EQ(rectangle->size, 3 * 7 * 2);
    for (std::int32_t line = 16383; line <= 16385; ++line) {
      for (std::int32_t sample = 39999; sample <= 40005; ++sample) {
        const std::int64_t index = std::int64_t{line - 16383} * 7 + (sample - 39999);
        EXPECT_EQ(native_at(rectangle->data_ptr, index), image.sample(band, {line, sample}))
            << "band " << band << " at " << line << "," << sample;
      }
    }
    // The line across file byte 2^32 in band 2 (band byte 2^31 in band 1), by pixels.
    ASSERT_EQ(RyReadImagePixels(handle.get(), 16384, 65535), 2);
    EXPECT_EQ(handle->size, 4);
    EXPECT_EQ(native_at(handle->data_ptr, 0), image.sample(band, {16384, 65535}));
    EXPECT_EQ(native_at(handle->data_ptr, 1), image.sample(band, {16384, 65536}));
    ASSERT_EQ(RyReadImagePixels(handle.get(), kLines, kSamples), 1);
    EXPECT_EQ(native_at(handle->data_ptr, 0), image.sample(band, {kLines, kSamples}));
    // And back to the first line.
    ASSERT_EQ(RyReadImagePixels(handle.get(), 1, 1), kSamples);
    EXPECT_EQ(native_at(handle->data_ptr, 0), image.sample(band, {1, 1}));
    EXPECT_EQ(native_at(handle->data_ptr, 1), image.sample(band, {1, 2}));
  }
  EXPECT_EQ(messages.text(), "");
}

// Nothing is allocated for a band beyond 2 GiB that its file cannot hold: an uncompressed
// band needs half its bytes in the file, a compressed one a byte for each 256 of the band.
TEST(WideBands, BandsTheirFileCannotHoldAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> keywords;
    std::string message;  // after the data file's name, when `names_file`
    bool names_file;
  };
  const Case cases[] = {
      {"uncompressed, 4 GiB",
       {"LINES = 65536", "LINE_SAMPLES = 65536", "SAMPLE_BITS = 8",
        "SAMPLE_TYPE = UNSIGNED_INTEGER"},
       " holds only 64 bytes from its start.\n",
       true},
      {"Clementine, 32 GiB",
       {"LINES = 2147483647", "LINE_SAMPLES = 16", "SAMPLE_BITS = 8",
        "SAMPLE_TYPE = UNSIGNED_INTEGER", "ENCODING_TYPE = \"CLEM-JPEG-1\""},
       "RyReadImage: LINES = 2147483647 and LINE_SAMPLES = 16 make an image too large to "
       "hold.\n",
       false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3", "RECORD_TYPE = UNDEFINED",
                                      "^IMAGE = \"img.dat\"", "OBJECT = IMAGE"};
    for (const std::string& k : c.keywords) lines.push_back("  " + k);
    lines.emplace_back("END_OBJECT = IMAGE");
    lines.emplace_back("END");
    dir.write("img.lbl", label_lines(lines));
    dir.write("img.dat", std::string(64, '\x5a'));
    Label label(dir.file("img.lbl"));
    ASSERT_NE(label.image, nullptr) << c.what;
    MessageCapture messages;
    EXPECT_EQ(Object(RyReadImage(label.image, 1)), nullptr) << c.what;
    const std::string expected =
        c.names_file
            ? "RyReadImage: the image needs 4294967296 bytes but " + dir.file("img.dat") + c.message
            : c.message;
    EXPECT_EQ(messages.text(), expected) << c.what;
  }
}

}  // namespace
