// The line source against the whole-band read: for every layout, cut and damage, the lines
// it delivers (in bands of any height, on a first and a second pass) are the whole-band
// block byte for byte, with the same messages and the same converted sample type.
#include "access/image_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "access/ry.h"
#include "decoders/detail/clementine_internal.h"
#include "label/tree_handle.h"
#include "support/clementine_encoder.h"
#include "support/fixtures.h"
#include "support/gif_encoder.h"
#include "support/harness.h"
#include "support/image_files.h"
#include "support/message_capture.h"
#include "support/object_records.h"

namespace {

using vornex::TreeHandle;
using vornex::access::ImageSource;
using vornex::test::label_lines;
using vornex::test::MessageCapture;
using vornex::test::ScratchDir;

struct Label {
  TreeHandle root;
  TEVTREE* image = nullptr;
  explicit Label(const std::string& path) : root(RyParseLabelFile(path.c_str(), nullptr, 1, 1)) {
    if (root) image = TevFindObject(root.get(), "*IMAGE", nullptr, nullptr, 1, TEV_SCOPE_SUBTREE);
  }
};

using Object = vornex::test::ObjectRecord;

std::string detached(const std::vector<std::string>& file_keywords,
                     const std::vector<std::string>& image_keywords) {
  std::vector<std::string> lines = {"KAL_VERSION_ID = KAL3"};
  lines.insert(lines.end(), file_keywords.begin(), file_keywords.end());
  lines.emplace_back("^IMAGE = \"img.dat\"");
  lines.emplace_back("OBJECT = IMAGE");
  for (const auto& k : image_keywords) lines.push_back("  " + k);
  lines.emplace_back("END_OBJECT = IMAGE");
  lines.emplace_back("END");
  return label_lines(lines);
}

std::string random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(count, '\0');
  for (auto& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

// What the whole-band read gives: its block (or nothing), its messages, its sample type.
struct Whole {
  bool read = false;
  std::string block;
  std::string messages;
  std::string sample_type = "<none>";
  bool kept = false;  // the source held the band whole
};

Whole read_whole(const std::string& label_path, std::int32_t band) {
  Whole w;
  Label label(label_path);
  MessageCapture messages;
  Object image(label.image != nullptr ? RyReadImage(label.image, band) : nullptr);
  w.messages = messages.text();
  if (image && image->data_ptr != nullptr) {
    w.read = true;
    w.block.assign(reinterpret_cast<const char*>(image->data_ptr),
                   static_cast<std::size_t>(image->size));
    char* type = nullptr;
    if (RyKwdValuetoStr("SAMPLE_TYPE", image->tevtree, &type) == 0 && type != nullptr) {
      w.sample_type = type;
    }
  }
  return w;
}

// The source's view of the same file, read in bands of `band_lines` lines; `budget` 0 makes
// HFD bands stream.
Whole read_streamed(const std::string& label_path, std::int32_t band, std::int64_t band_lines,
                    bool second_pass, std::int64_t budget = 0) {
  Whole w;
  Label label(label_path);
  MessageCapture messages;
  const std::unique_ptr<ImageSource> source =
      label.image != nullptr ? ImageSource::open(label.image, band, budget) : nullptr;
  if (source) {
    w.kept = source->kept();
    if (source->kept()) {
      w.block.assign(reinterpret_cast<const char*>(source->block()),
                     static_cast<std::size_t>(source->block_bytes()));
    } else {
      const auto line_bytes = static_cast<std::size_t>(source->line_bytes());
      for (int pass = 0; pass < (second_pass ? 2 : 1); ++pass) {
        if (pass == 1) messages.clear();
        std::string all;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(band_lines) * line_bytes, 0xAB);
        for (std::int64_t y = 0; y < source->lines(); y += band_lines) {
          const std::int64_t count = std::min(band_lines, source->lines() - y);
          source->read_lines(y, count, buffer.data());
          all.append(reinterpret_cast<const char*>(buffer.data()),
                     static_cast<std::size_t>(count) * line_bytes);
        }
        w.block = all;
      }
      EXPECT_EQ(static_cast<std::int64_t>(w.block.size()), source->band_bytes());
    }
    w.read = !source->failed();
    if (source->sample_type() != nullptr) w.sample_type = source->sample_type();
  }
  w.messages = messages.text();
  return w;
}

void expect_same(const Whole& whole, const Whole& streamed, const std::string& what) {
  EXPECT_EQ(streamed.read, whole.read) << what;
  EXPECT_EQ(streamed.messages, whole.messages) << what;
  if (whole.read) {
    EXPECT_EQ(streamed.block, whole.block) << what;
    EXPECT_EQ(streamed.sample_type, whole.sample_type) << what;
  }
}

struct LayoutCase {
  const char* what;
  std::vector<std::string> file_keywords;
  std::vector<std::string> image_keywords;
  std::size_t data_bytes;
  std::int32_t band;
};

const std::vector<std::string> kFixed7 = {"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 7"};
const std::vector<std::string> kUndefined = {"RECORD_TYPE = UNDEFINED"};

const LayoutCase kLayouts[] = {
    {"8-bit in records that cut lines",
     kFixed7,
     {"LINES = 5", "LINE_SAMPLES = 6", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER"},
     30,
     1},
    {"16-bit MSB with line prefix and suffix bytes",
     kFixed7,
     {"LINES = 4", "LINE_SAMPLES = 5", "SAMPLE_BITS = 16", "SAMPLE_TYPE = MSB_INTEGER",
      "LINE_PREFIX_BYTES = 3", "LINE_SUFFIX_BYTES = 2"},
     60,
     1},
    {"32-bit IEEE reals",
     kUndefined,
     {"LINES = 3", "LINE_SAMPLES = 4", "SAMPLE_BITS = 32", "SAMPLE_TYPE = IEEE_REAL"},
     48,
     1},
    {"32-bit VAX reals",
     kFixed7,
     {"LINES = 3", "LINE_SAMPLES = 4", "SAMPLE_BITS = 32", "SAMPLE_TYPE = VAX_REAL"},
     48,
     1},
    {"band 2 of 3, band sequential",
     kUndefined,
     {"LINES = 3", "LINE_SAMPLES = 4", "SAMPLE_BITS = 16", "SAMPLE_TYPE = LSB_INTEGER", "BANDS = 3",
      "BAND_STORAGE_TYPE = BAND_SEQUENTIAL"},
     72,
     2},
    {"band 3 of 3, line interleaved",
     kFixed7,
     {"LINES = 3", "LINE_SAMPLES = 4", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER",
      "BANDS = 3", "BAND_STORAGE_TYPE = LINE_INTERLEAVED"},
     36,
     3},
    {"band 2 of 3, sample interleaved",
     kFixed7,
     {"LINES = 3", "LINE_SAMPLES = 4", "SAMPLE_BITS = 16", "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER",
      "BANDS = 3", "BAND_STORAGE_TYPE = SAMPLE_INTERLEAVED"},
     72,
     2},
};

class SourceLayouts : public testing::TestWithParam<LayoutCase> {};

// Every cut of the data, from none of it to all of it, and bands of 1, 2 and all lines.
TEST_P(SourceLayouts, DeliverTheWholeBandReadsBlockAtEveryCut) {
  const LayoutCase& c = GetParam();
  const std::string data = random_bytes(c.data_bytes, 17);
  ScratchDir dir;
  dir.write("img.lbl", detached(c.file_keywords, c.image_keywords));
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    dir.write("img.dat", data.substr(0, cut));
    const std::string what = std::string(c.what) + ", data cut at " + std::to_string(cut);
    const Whole whole = read_whole(dir.file("img.lbl"), c.band);
    for (std::int64_t band_lines : {1, 2, 100}) {
      expect_same(whole, read_streamed(dir.file("img.lbl"), c.band, band_lines, false),
                  what + ", bands of " + std::to_string(band_lines));
    }
    // A second pass gives the same lines and the same messages again.
    expect_same(whole, read_streamed(dir.file("img.lbl"), c.band, 2, true), what + ", pass 2");
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SourceLayouts, testing::ValuesIn(kLayouts));

// Labels the whole-band read refuses are refused with the same messages.
TEST(ImageSource, RefusesWhatTheWholeBandReadRefuses) {
  const std::vector<std::vector<std::string>> refused = {
      {"LINES = 0", "LINE_SAMPLES = 4", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER"},
      {"LINES = 2", "LINE_SAMPLES = 4", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER",
       "LINE_PREFIX_BYTES = -5"},
      {"LINES = 2", "LINE_SAMPLES = 4", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER",
       "BANDS = 2", "BAND_STORAGE_TYPE = BAND_SEQUENTIAL", "LINE_PREFIX_BYTES = 1"},
      {"LINES = 2", "LINE_SAMPLES = 4", "SAMPLE_BITS = 8", "SAMPLE_TYPE = NO_SUCH_TYPE"},
  };
  for (const auto& keywords : refused) {
    ScratchDir dir;
    dir.write("img.lbl", detached(kUndefined, keywords));
    dir.write("img.dat", random_bytes(64, 3));
    const Whole whole = read_whole(dir.file("img.lbl"), 1);
    ASSERT_FALSE(whole.read) << keywords[0];
    Label label(dir.file("img.lbl"));
    MessageCapture messages;
    EXPECT_EQ(ImageSource::open(label.image, 1, 0), nullptr);
    EXPECT_EQ(messages.text(), whole.messages);
  }
}

// An HFD band streamed (decoded on every pass) gives the kept band's lines; a line that
// does not decode fails the pass, where the whole-band read gives no image.
TEST(ImageSource, StreamsHfdBandsAboveTheBudget) {
  using vornex::test::HfdLayout;
  HfdLayout layout;
  std::mt19937 rng(5);
  for (int l = 0; l < 9; ++l) {
    std::vector<std::uint8_t> line;
    int v = l * 29;
    for (int s = 0; s < 21; ++s) {
      v = (v + static_cast<int>(rng() % 9) - 4) & 0xFF;
      line.push_back(static_cast<std::uint8_t>(v));
    }
    layout.lines.push_back(line);
  }
  const vornex::test::HfdFile file = vornex::test::hfd_file(layout);
  int refused = 0;
  for (std::size_t damage = 0; damage < 40; ++damage) {
    std::string bytes = file.bytes;
    if (damage > 0) {
      // Damage a few bytes of the coded lines near the end of the file.
      std::mt19937 hit(static_cast<unsigned>(damage));
      for (int i = 0; i < 4; ++i) {
        const std::size_t at = bytes.size() - 1 - hit() % 200;
        bytes[at] = static_cast<char>(hit() & 0xFF);
      }
    }
    ScratchDir dir;
    dir.write("img.hfd", bytes);
    const std::string what = "damage " + std::to_string(damage);
    const Whole whole = read_whole(dir.file("img.hfd"), 1);
    if (!whole.read) ++refused;
    expect_same(whole, read_streamed(dir.file("img.hfd"), 1, 4, false), what);
    expect_same(whole, read_streamed(dir.file("img.hfd"), 1, 3, true), what + ", pass 2");
    // Within the budget the band is kept: the whole-band read's own block.
    expect_same(whole, read_streamed(dir.file("img.hfd"), 1, 4, false, 1 << 20), what + ", kept");
  }
  // The damage both spares and ruins some of the pictures.
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 39);
}

// ---- Bands decoded from their start only: previous pixel, GIF, Clementine ----

// A file's band read whole and, with a budget of 0, streamed (in bands of a few lines, and
// on a second pass): the same lines, messages and outcome.
void expect_streamed_like_whole(const std::string& label_path, const std::string& what) {
  const Whole whole = read_whole(label_path, 1);
  for (std::int64_t band_lines : {1, 3, 7}) {
    const Whole streamed = read_streamed(label_path, 1, band_lines, false);
    expect_same(whole, streamed, what + ", bands of " + std::to_string(band_lines));
    if (whole.read) {
      EXPECT_FALSE(streamed.kept) << what;
    }
  }
  expect_same(whole, read_streamed(label_path, 1, 3, true), what + ", pass 2");
  // Within the budget the band is held: the whole-band read's own block.
  const Whole held = read_streamed(label_path, 1, 3, false, vornex::access::kKeptBandBudget);
  expect_same(whole, held, what + ", held");
  if (whole.read) {
    EXPECT_TRUE(held.kept) << what;
  }
}

std::string pp_label(int record_bytes, int lines, int samples, int bits) {
  return detached({"RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = " + std::to_string(record_bytes)},
                  {"LINES = " + std::to_string(lines), "LINE_SAMPLES = " + std::to_string(samples),
                   "SAMPLE_TYPE = MSB_INTEGER", "SAMPLE_BITS = " + std::to_string(bits),
                   "ENCODING_TYPE = PREVIOUS_PIXEL"});
}

// Previous-pixel bands, whole and cut at many places (a record read past the end fails the
// read part-way), and with a first byte other than the escape; an 8-bit label is refused.
TEST(ImageSource, StreamsPreviousPixelBandsAboveTheBudget) {
  constexpr int kLines = 13;
  constexpr int kSamples = 11;
  std::mt19937 rng(23);
  std::vector<std::int16_t> samples;
  std::int16_t v = 300;
  for (int i = 0; i < kLines * kSamples; ++i) {
    v = rng() % 9 == 0 ? static_cast<std::int16_t>(rng())
                       : static_cast<std::int16_t>(v + static_cast<int>(rng() % 200) - 100);
    samples.push_back(v);
  }
  const std::string data = vornex::test::previous_pixel_bytes(samples);
  int refused = 0;
  for (std::size_t cut : {data.size(), data.size() - 1, data.size() / 2, std::size_t{40},
                          std::size_t{3}, std::size_t{0}}) {
    ScratchDir dir;
    dir.write("img.lbl", pp_label(16, kLines, kSamples, 16));
    dir.write("img.dat", data.substr(0, cut));
    if (!read_whole(dir.file("img.lbl"), 1).read) ++refused;
    expect_streamed_like_whole(dir.file("img.lbl"), "cut at " + std::to_string(cut));
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 6);
  ScratchDir dir;
  dir.write("img.dat", "\x0A" + data.substr(1));
  dir.write("img.lbl", pp_label(16, kLines, kSamples, 16));
  ASSERT_FALSE(read_whole(dir.file("img.lbl"), 1).read);
  expect_streamed_like_whole(dir.file("img.lbl"), "first byte not the escape");
  dir.write("img.dat", data);
  dir.write("img.lbl", pp_label(16, kLines, kSamples, 8));
  ASSERT_FALSE(read_whole(dir.file("img.lbl"), 1).read);
  expect_streamed_like_whole(dir.file("img.lbl"), "8-bit samples");
}

// A picture of runs and noise, so that the codes' strings are of every length and run on
// across the ends of rows and of the bands read.
vornex::test::Bytes gif_pattern(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  vornex::test::Bytes px(static_cast<std::size_t>(width * height));
  std::uint8_t colour = 0;
  for (auto& p : px) {
    if (rng() % 5 == 0) colour = static_cast<std::uint8_t>(rng() % 16);
    p = rng() % 7 == 0 ? static_cast<std::uint8_t>(rng() % 16) : colour;
  }
  return px;
}

// GIF images, plain and interlaced, whole, cut inside their data, with bytes of their data
// damaged, and with codes left after the picture is full.
constexpr int kGifWidth = 37;
constexpr int kGifHeight = 29;

// The LZW codes of a 16-colour picture of kGifWidth x kGifHeight.
vornex::test::Bytes gif_codes(unsigned seed) {
  return vornex::test::gif_lzw_codes(gif_pattern(kGifWidth, kGifHeight, seed), 4);
}

// A GIF file of one image of `height` rows coded by `codes`.
std::string gif_file_with(const vornex::test::Bytes& codes, int height, bool interlace) {
  vornex::test::GifFile gif;
  gif.width = kGifWidth;
  gif.height = height;
  gif.global_table = vornex::test::gif_color_table(16);
  vornex::test::GifImage im;
  im.width = kGifWidth;
  im.height = height;
  im.interlace = interlace;
  im.min_code_size = 4;
  im.data = vornex::test::gif_data_blocks(codes);
  gif.images.push_back(im);
  const vornex::test::Bytes b = vornex::test::encode_gif(gif);
  return std::string(b.begin(), b.end());
}

TEST(ImageSource, StreamsGifImagesAboveTheBudget) {
  constexpr int kHeight = kGifHeight;
  for (const bool interlace : {false, true}) {
    const vornex::test::Bytes codes = gif_codes(interlace ? 3 : 4);
    auto file_with = [&](const vornex::test::Bytes& coded, int height) {
      return gif_file_with(coded, height, interlace);
    };
    const std::string name = interlace ? "interlaced" : "plain";
    std::vector<std::pair<std::string, std::string>> files = {{"whole", file_with(codes, kHeight)}};
    for (std::size_t cut : {std::size_t{1}, std::size_t{40}, codes.size() / 2, codes.size() - 3}) {
      const vornex::test::Bytes part(codes.begin(), codes.begin() + static_cast<long>(cut));
      files.emplace_back("codes cut at " + std::to_string(cut), file_with(part, kHeight));
    }
    for (unsigned seed = 1; seed <= 6; ++seed) {
      vornex::test::Bytes damaged = codes;
      std::mt19937 hit(seed);
      for (int i = 0; i < 3; ++i) {
        damaged[2 + hit() % (damaged.size() - 4)] = static_cast<std::uint8_t>(hit() & 0xFF);
      }
      files.emplace_back("damage " + std::to_string(seed), file_with(damaged, kHeight));
    }
    // A shorter image from the same codes: codes are left when the picture is full.
    files.emplace_back("codes left over", file_with(codes, kHeight - 5));
    for (const auto& [what, file] : files) {
      ScratchDir dir;
      dir.write("img.gif", file);
      expect_streamed_like_whole(dir.file("img.gif"), name + ", " + what);
    }
  }
}

// Clementine bands: whole bands and lines no band covers, partial blocks at the line's
// end, coded data cut at many places, and a damaged header.
TEST(ImageSource, StreamsClementineBandsAboveTheBudget) {
  constexpr int kLines = 72;  // two whole bands, then 8 lines that no band covers
  constexpr int kSamples = 45;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kLines * kSamples));
  std::mt19937 rng(31);
  for (int y = 0; y < kLines; ++y) {
    for (int x = 0; x < kSamples; ++x) {
      pixels[static_cast<std::size_t>(y * kSamples + x)] =
          static_cast<std::uint8_t>((x * 5 + y * 3) % 200 + rng() % 40);
    }
  }
  const std::vector<std::uint8_t> coded = vornex::test::encode_clementine(
      vornex::test::clementine_tables(64, 16), kLines, kSamples, pixels);
  const std::string data(coded.begin(), coded.end());
  const std::string label = detached(
      kUndefined,
      {"LINES = " + std::to_string(kLines), "LINE_SAMPLES = " + std::to_string(kSamples),
       "SAMPLE_TYPE = UNSIGNED_INTEGER", "SAMPLE_BITS = 8", "ENCODING_TYPE = \"CLEM-JPEG\""});
  std::vector<std::pair<std::string, std::string>> files = {{"whole", data}};
  for (std::size_t cut : {data.size() - 1, data.size() * 3 / 4, data.size() / 3, std::size_t{400},
                          std::size_t{100}, std::size_t{0}}) {
    files.emplace_back("cut at " + std::to_string(cut), data.substr(0, cut));
  }
  std::string header_damaged = data;
  header_damaged[131] = static_cast<char>(0x7F);  // a DC code count far too large
  files.emplace_back("damaged header", header_damaged);
  for (const auto& [what, file] : files) {
    ScratchDir dir;
    dir.write("img.lbl", label);
    dir.write("img.dat", file);
    expect_streamed_like_whole(dir.file("img.lbl"), what);
    // A streamed band reads its coded data through a window: one of a few bytes moves at
    // almost every block, and with few blocks kept the second pass of the decoder goes
    // back to where keeping stopped.
    for (const std::int64_t kept_words : {std::int64_t{-1}, std::int64_t{300}, std::int64_t{0}}) {
      vornex::set_clementine_kept_words_limit(kept_words);
      vornex::set_clementine_window_bytes(9);
      expect_streamed_like_whole(dir.file("img.lbl"),
                                 what + ", small window, kept words " + std::to_string(kept_words));
      vornex::reset_clementine_state();
    }
  }
}

// GIF images decoded between two bands of a streamed one (held, streamed or interlaced,
// by the same process-wide decoder) change none of its lines.
TEST(ImageSource, StreamedGifImagesKeepTheirOwnDecoderState) {
  ScratchDir dir;
  dir.write("plain.gif", gif_file_with(gif_codes(5), kGifHeight, false));
  dir.write("interlaced.gif", gif_file_with(gif_codes(6), kGifHeight, true));
  for (const char* name : {"plain.gif", "interlaced.gif"}) {
    const std::string path = dir.file(name);
    const Whole whole = read_whole(path, 1);
    ASSERT_TRUE(whole.read);
    Label label(path);
    Label other_plain(dir.file("plain.gif"));
    Label other_interlaced(dir.file("interlaced.gif"));
    const std::unique_ptr<ImageSource> source = ImageSource::open(label.image, 1, 0);
    ASSERT_NE(source, nullptr);
    const std::unique_ptr<ImageSource> plain = ImageSource::open(other_plain.image, 1, 0);
    const std::unique_ptr<ImageSource> interlaced = ImageSource::open(other_interlaced.image, 1, 0);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(interlaced, nullptr);
    std::string lines;
    std::vector<unsigned char> band(static_cast<std::size_t>(kGifWidth) * 4);
    for (std::int64_t y = 0; y < kGifHeight; y += 4) {
      const std::int64_t count = std::min<std::int64_t>(4, kGifHeight - y);
      source->read_lines(y, count, band.data());
      lines.append(reinterpret_cast<const char*>(band.data()),
                   static_cast<std::size_t>(count * kGifWidth));
      // Between two bands: a whole read, and bands of the other streamed images.
      Object held(RyReadImage(other_plain.image, 1));
      EXPECT_NE(held, nullptr);
      plain->read_lines(y, count, band.data());
      interlaced->read_lines(y, count, band.data());
    }
    EXPECT_EQ(lines, whole.block) << name;
  }
}

}  // namespace
