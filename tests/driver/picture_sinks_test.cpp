// The PNG and PGM sinks on their own: 8-bit and 16-bit pictures written row by row and read
// back sample by sample, and the file of -o that appears whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/output_file.h"
#include "driver/picture.h"
#include "support/harness.h"
#include "support/picture_files.h"

namespace vornex::driver {
namespace {

using test::GrayPicture;

// Everything `write` puts into a stream.
std::string captured(const std::function<void(std::FILE*)>& write) {
  std::FILE* f = std::tmpfile();
  write(f);
  std::string bytes;
  std::rewind(f);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// Native 16-bit picture samples, as the maps give them to a sink.
std::vector<unsigned char> native_bytes(const std::vector<std::uint16_t>& values) {
  std::vector<unsigned char> bytes(values.size() * 2);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

struct SinkCase {
  const char* what;
  std::unique_ptr<PictureSink> (*make)(std::FILE*);
  std::optional<GrayPicture> (*decode)(const std::string&);
};

std::unique_ptr<PictureSink> png(std::FILE* f) { return make_png_sink(f); }
std::unique_ptr<PictureSink> pgm(std::FILE* f) { return make_pgm_sink(f); }

const SinkCase kSinks[] = {{"png", png, test::decode_png}, {"pgm", pgm, test::decode_pgm}};

class Sinks : public testing::TestWithParam<SinkCase> {};

// Samples whose two bytes differ and whose order matters (0x0102 against 0x0201), the
// extremes, and whitespace codes that a careless header reader would pass over.
const std::vector<std::uint16_t> k16 = {0x0102, 0x0201, 0, 65535,  0x8000, 0x7fff,
                                        10,     32,     9, 0x0a0d, 1,      0xfffe};

TEST_P(Sinks, SixteenBitSamplesComeBackExactlyRowByRowOrAllAtOnce) {
  const SinkCase& c = GetParam();
  const std::vector<unsigned char> rows = native_bytes(k16);
  for (const bool at_once : {false, true}) {
    const std::string bytes = captured([&](std::FILE* f) {
      const auto sink = c.make(f);
      sink->begin({4, 3, 16});
      if (at_once) {
        sink->write_rows(rows.data(), 3);
      } else {
        for (int y = 0; y < 3; ++y) sink->write_rows(rows.data() + y * 8, 1);
      }
      sink->finish();
    });
    const std::optional<GrayPicture> picture = c.decode(bytes);
    ASSERT_TRUE(picture) << c.what;
    EXPECT_EQ(picture->width, 4) << c.what;
    EXPECT_EQ(picture->height, 3) << c.what;
    EXPECT_EQ(picture->bits, 16) << c.what;
    EXPECT_EQ(picture->samples, k16) << c.what;
  }
}

TEST_P(Sinks, EightBitSamplesComeBackExactly) {
  const SinkCase& c = GetParam();
  std::vector<unsigned char> rows(5 * 7);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<unsigned char>(i * 37 + 10);
  const std::string bytes = captured([&](std::FILE* f) {
    const auto sink = c.make(f);
    sink->begin({5, 7, 8});
    sink->write_rows(rows.data(), 7);
    sink->finish();
  });
  const std::optional<GrayPicture> picture = c.decode(bytes);
  ASSERT_TRUE(picture) << c.what;
  EXPECT_EQ(picture->width, 5);
  EXPECT_EQ(picture->height, 7);
  EXPECT_EQ(picture->bits, 8);
  EXPECT_EQ(picture->samples, std::vector<std::uint16_t>(rows.begin(), rows.end()));
}

INSTANTIATE_TEST_SUITE_P(Formats, Sinks, testing::ValuesIn(kSinks),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(PgmSink, HeaderIsTheBinaryGraymapOfTheFormat) {
  const std::vector<unsigned char> row = native_bytes({0x1234, 0xabcd});
  const std::string bytes = captured([&](std::FILE* f) {
    const auto sink = make_pgm_sink(f);
    sink->begin({2, 1, 16});
    sink->write_rows(row.data(), 1);
    sink->finish();
  });
  EXPECT_EQ(bytes, std::string("P5\n2 1\n65535\n\x12\x34\xab\xcd", 17));
}

// Pictures a sink cannot write end the process with a line saying why, before any byte.
TEST(SinkRefusals, EmptyPicturesAndSixteenBitJpegs) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const auto begin = [](std::unique_ptr<PictureSink> (*make)(std::FILE*), PictureShape shape) {
    std::FILE* f = std::tmpfile();
    make(f)->begin(shape);
    std::fclose(f);
  };
  EXPECT_EXIT(begin(png, {0, 3, 8}), testing::ExitedWithCode(1), "^vornex: PNG: ");
  EXPECT_EXIT(begin(png, {3, 0, 16}), testing::ExitedWithCode(1), "^vornex: PNG: ");
  EXPECT_EXIT(begin(pgm, {0, 0, 8}), testing::ExitedWithCode(1),
              "^vornex: PGM: a picture needs at least one line and one sample\n$");
  const auto jpeg = [](std::FILE* f) { return make_jpeg_sink(f, 75); };
  EXPECT_EXIT(begin(jpeg, {2, 2, 16}), testing::ExitedWithCode(20),
              "^vornex: a JPEG picture takes 8-bit samples; use --format png or pgm\n$");
}

// The file of -o: nothing under its name until commit, the temporary beside it is hidden
// and gone after commit or discard, and a commit replaces an older file at once.
class OutputFileTest : public testing::Test {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> ls(
        popen(("ls -A '" + dir_.path() + "'").c_str(), "r"), pclose);
    char line[512];
    while (std::fgets(line, sizeof line, ls.get()) != nullptr) {
      std::string name = line;
      if (!name.empty() && name.back() == '\n') name.pop_back();
      names.push_back(name);
    }
    return names;
  }
  test::ScratchDir dir_;
};

TEST_F(OutputFileTest, AppearsOnlyWhenCommitted) {
  dir_.write("out.png", "old picture");
  std::string error;
  auto file = OutputFile::create(dir_.file("out.png"), &error);
  ASSERT_TRUE(file) << error;
  std::fputs("new picture", file->stream());
  std::fflush(file->stream());
  EXPECT_EQ(dir_.read("out.png"), "old picture");
  const std::vector<std::string> during = entries();
  ASSERT_EQ(during.size(), 2u);
  const std::string hidden = during[0] == "out.png" ? during[1] : during[0];
  EXPECT_EQ(hidden.rfind(".out.png.", 0), 0u) << hidden;
  ASSERT_TRUE(file->commit(&error)) << error;
  EXPECT_EQ(dir_.read("out.png"), "new picture");
  EXPECT_EQ(entries(), std::vector<std::string>{"out.png"});
}

TEST_F(OutputFileTest, DiscardLeavesNothingAndTheOldFileStands) {
  dir_.write("keep.jpg", "old");
  std::string error;
  {
    auto file = OutputFile::create(dir_.file("keep.jpg"), &error);
    ASSERT_TRUE(file) << error;
    std::fputs("partial", file->stream());
  }  // destroyed without a commit
  EXPECT_EQ(entries(), std::vector<std::string>{"keep.jpg"});
  EXPECT_EQ(dir_.read("keep.jpg"), "old");
}

TEST_F(OutputFileTest, FoldersAndMissingFoldersAreRefused) {
  std::string error;
  EXPECT_FALSE(OutputFile::create(dir_.path(), &error));
  EXPECT_EQ(error, std::strerror(EISDIR));
  EXPECT_FALSE(OutputFile::create(dir_.path() + "/", &error));
  EXPECT_FALSE(OutputFile::create(dir_.file("none/out.jpg"), &error));
  EXPECT_EQ(error, std::strerror(ENOENT));
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace vornex::driver
