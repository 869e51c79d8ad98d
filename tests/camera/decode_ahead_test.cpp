// The next band decoded ahead from a guessed pattern place, against the decoder that
// takes one band after the other: the same lines, errors and messages on encoded images
// whose bands differ in size, carry false patterns, lose their pattern or end early, and
// on damaged data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "camera/detail/predictive.h"
#include "camera/detail/state.h"
#include "camera/zan.h"
#include "camera_fixture.h"
#include "common/handles.h"
#include "support/camera_encoder.h"

// The camera decompressor's own names.
using namespace vornex::camera;

namespace {

struct Decoded {
  std::vector<std::uint8_t> pixels;  // the lines decoded
  int lines = 0;
  int error = 0;
  int error_count = 0;
  std::string messages;
};

class DecodeAhead : public CameraTest {
 protected:
  Decoded decode(const std::vector<std::uint8_t>& data, int lines, int width, int mode,
                 bool ahead) {
    vornex::camera::camera_state().decode_ahead = ahead;
    const std::string before = messages();
    Decoded r;
    vornex::RyOwned<std::uint8_t> image(
        predictive_decomp_main(data.data(), static_cast<std::int64_t>(data.size()), lines, width,
                               0xF0CA, mode & 1, mode & 2, &r.lines, &r.error, &r.error_count));
    if (image) {
      r.pixels.assign(image.get(), image.get() + static_cast<std::size_t>(r.lines) * width);
    }
    r.messages = messages().substr(before.size());
    return r;
  }
  // Decodes both ways and compares; returns the result of decoding ahead.
  Decoded expect_same(const std::vector<std::uint8_t>& data, int lines, int width, int mode) {
    const Decoded plain = decode(data, lines, width, mode, false);
    const Decoded ahead = decode(data, lines, width, mode, true);
    EXPECT_EQ(ahead.lines, plain.lines);
    EXPECT_EQ(ahead.error, plain.error);
    EXPECT_EQ(ahead.error_count, plain.error_count);
    EXPECT_EQ(ahead.messages, plain.messages);
    EXPECT_TRUE(ahead.pixels == plain.pixels) << "pixels differ";
    return ahead;
  }
};

// An image whose bands take very different numbers of bytes: each band is flat or noisy
// by turns of a coin, and its raw line may be full of pattern bytes (false patterns right
// behind the true one).
std::vector<std::uint8_t> banded_image(int width, int lines, int mode, int table,
                                       std::mt19937& rng) {
  static constexpr std::uint8_t kCoarse[] = {0, 1, 10, 100, 156, 246, 255};
  std::vector<std::uint8_t> img(static_cast<std::size_t>(width) * lines);
  std::vector<std::uint8_t> above(static_cast<std::size_t>(width));
  int spread = 1;
  bool false_patterns = false;
  for (int y = 0; y < lines; ++y) {
    if (y % 128 == 0) {
      spread = rng() % 2 == 0 ? 1 : 1 + static_cast<int>(rng() % 40);
      false_patterns = rng() % 3 == 0;
    }
    std::uint8_t* line = img.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t sum = 0;
    for (int x = 0; x < width; ++x) {
      std::uint8_t pixel =
          false_patterns ? (x % 2 == 0 ? 0xCA : 0xF0) : static_cast<std::uint8_t>(rng());
      if (y % 128 != 0) {
        const std::uint8_t s =
            table == 7 ? kCoarse[rng() % (spread == 1 ? 2 : 7)]
                       : static_cast<std::uint8_t>(static_cast<int>(rng() % spread) - spread / 2);
        sum = static_cast<std::uint8_t>(sum + s);
        if (mode == 1) pixel = sum;
        if (mode == 2) pixel = static_cast<std::uint8_t>(s + above[static_cast<std::size_t>(x)]);
        if (mode == 3) pixel = static_cast<std::uint8_t>(sum + above[static_cast<std::size_t>(x)]);
      }
      line[x] = pixel;
      above[static_cast<std::size_t>(x)] = pixel;
    }
  }
  return img;
}

TEST_F(DecodeAhead, EncodedImagesDecodeAsOneBandAfterTheOther) {
  std::mt19937 rng(17);
  const int widths[] = {16, 48, 160};
  const int line_counts[] = {129, 256, 300, 520};
  for (int round = 0; round < 48; ++round) {
    const int width = widths[round % 3];
    const int lines = line_counts[(round / 3) % 4];
    const int mode = 1 + round % 3;
    const int table = round % 8;
    SCOPED_TRACE(testing::Message() << "round " << round << " width " << width << " lines " << lines
                                    << " mode " << mode << " table " << table);
    const std::vector<std::uint8_t> img = banded_image(width, lines, mode, table, rng);
    const std::vector<std::uint8_t> data =
        vornex::test::encode_predictive(img, width, lines, mode, table);
    ASSERT_EQ(decodeTable(table), 0);
    const Decoded r = expect_same(data, lines, width, mode);
    EXPECT_EQ(r.lines, lines);
    EXPECT_TRUE(r.pixels == img);
  }
  // Bands of like size are guessed right: most bands after the first pair are kept.
  EXPECT_GT(vornex::camera::camera_state().bands_kept, 10);
}

TEST_F(DecodeAhead, EvenBandsAreKept) {
  std::mt19937 rng(3);
  const int width = 64;
  const int lines = 128 * 6 + 40;
  std::vector<std::uint8_t> img(static_cast<std::size_t>(width) * lines);
  for (auto& b : img) b = static_cast<std::uint8_t>(rng());
  const std::vector<std::uint8_t> data = vornex::test::encode_predictive(img, width, lines, 2, 0);
  ASSERT_EQ(decodeTable(0), 0);
  vornex::camera::camera_state().bands_kept = 0;
  const Decoded r = expect_same(data, lines, width, 2);
  EXPECT_TRUE(r.pixels == img);
  // Bands 1, 3 and 5 are decoded ahead of bands 0, 2 and 4.
  EXPECT_EQ(vornex::camera::camera_state().bands_kept, 3);
}

TEST_F(DecodeAhead, LostPatternsAndEarlyEndsStopWhereTheyWould) {
  std::mt19937 rng(29);
  for (int round = 0; round < 40; ++round) {
    const int width = round % 2 == 0 ? 32 : 96;
    const int lines = 600;
    const int mode = 1 + round % 3;
    const int table = (round * 3) % 8;
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::vector<std::uint8_t> img = banded_image(width, lines, mode, table, rng);
    std::vector<std::int64_t> sync_bits;
    std::vector<std::uint8_t> data =
        vornex::test::encode_predictive(img, width, lines, mode, table, &sync_bits);
    ASSERT_EQ(decodeTable(table), 0);
    if (round % 4 == 0) {
      // A band's pattern broken: decoding stops at that band's first line.
      const std::size_t band = rng() % sync_bits.size();
      std::size_t at = static_cast<std::size_t>((sync_bits[band] + 7) / 8);
      if (at % 2 != 0) ++at;
      data[at] = 0x00;
      const Decoded r = expect_same(data, lines, width, mode);
      EXPECT_EQ(r.lines, 128 * static_cast<int>(band + 1));
    } else if (round % 4 == 1) {
      // The data cut anywhere.
      data.resize(rng() % data.size());
      (void)expect_same(data, lines, width, mode);
    } else if (round % 4 == 2) {
      // Bytes changed anywhere: codes change length, patterns go missing or appear.
      for (int k = 0; k < 1 + round % 5; ++k)
        data[rng() % data.size()] = static_cast<std::uint8_t>(rng());
      (void)expect_same(data, lines, width, mode);
    } else {
      // More lines claimed than the data holds.
      (void)expect_same(data, lines + 300, width, mode);
    }
  }
}

// Decodes from a source that gives the data in pieces of random sizes, through a window
// of `window` bytes; returns the lines handed on, the count and the error.
struct Windowed {
  std::vector<std::uint8_t> pixels;
  int lines = 0;
  int error = 0;
  std::int64_t kept = 0;
};
Windowed decode_windowed(const std::vector<std::uint8_t>& data, int lines, int width, int mode,
                         std::int64_t window, bool ahead, unsigned seed) {
  vornex::camera::CameraState& state = vornex::camera::camera_state();
  state.window_bytes = window;
  state.decode_ahead = ahead;
  state.bands_kept = 0;
  std::mt19937 rng(seed);
  std::size_t given = 0;
  const vornex::camera::PredictiveSource source = [&](std::uint8_t* into,
                                                      std::int64_t room) -> std::int64_t {
    const std::size_t n = std::min<std::size_t>(
        {static_cast<std::size_t>(room), data.size() - given, 1 + rng() % 700});
    std::memcpy(into, data.data() + given, n);
    given += n;
    return static_cast<std::int64_t>(n);
  };
  Windowed w;
  const vornex::camera::PredictiveSink sink = [&](const std::uint8_t* block, int count) {
    w.pixels.insert(w.pixels.end(), block, block + static_cast<std::size_t>(count) * width);
  };
  int count = 0;
  EXPECT_TRUE(vornex::camera::predictive_decode_lines(
      nullptr, static_cast<std::int64_t>(data.size()), &source, lines, width, 0xF0CA, mode & 1,
      mode & 2, sink, &w.lines, &w.error, &count));
  w.kept = state.bands_kept;
  return w;
}

TEST_F(DecodeAhead, WindowsOfEverySizeDecodeAsOneBandAfterTheOther) {
  // Windows from the smallest up to the whole data: the band ahead runs into the window's
  // end, or finishes and is carried along when the window moves on before the band it
  // follows is done, or starts at a guess the current band's data passes.
  std::mt19937 rng(59);
  std::int64_t kept = 0;
  const int line_counts[] = {257, 260, 300, 385};
  for (int round = 0; round < 24; ++round) {
    const int width = 32;
    const int lines = line_counts[round % 4];
    const int mode = 1 + round % 3;
    const int table = round % 8;
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::vector<std::uint8_t> img = banded_image(width, lines, mode, table, rng);
    std::vector<std::uint8_t> data =
        vornex::test::encode_predictive(img, width, lines, mode, table);
    if (round % 6 == 5) data.resize(data.size() * 7 / 8);
    ASSERT_EQ(decodeTable(table), 0);
    for (std::int64_t window = 1; window < static_cast<std::int64_t>(data.size()) + 64;
         window += 1 + window / 3) {
      const Windowed plain = decode_windowed(data, lines, width, mode, window, false, 1);
      const Windowed ahead = decode_windowed(data, lines, width, mode, window, true, 2);
      ASSERT_EQ(ahead.lines, plain.lines) << "window " << window;
      ASSERT_EQ(ahead.error, plain.error) << "window " << window;
      ASSERT_TRUE(ahead.pixels == plain.pixels) << "window " << window;
      kept += ahead.kept;
    }
  }
  EXPECT_GT(kept, 20);
}

TEST_F(DecodeAhead, BandAheadIsCarriedWhenTheWindowMovesOn) {
  // 129 lines: the band ahead is line 128 alone, done long before the band it follows.
  // Short codes in a table whose longest are long: the window is kept far ahead of each
  // line, so windows just longer than the first band move on while its last lines are
  // decoded, with the band ahead finished near the window's end.
  std::mt19937 rng(61);
  const int width = 32;
  const int lines = 129;
  std::vector<std::uint8_t> img(static_cast<std::size_t>(width) * lines);
  for (std::size_t i = 0; i < img.size(); ++i) {
    img[i] = i < static_cast<std::size_t>(width) || i >= 128u * width
                 ? static_cast<std::uint8_t>(rng())
                 : static_cast<std::uint8_t>(img[i - width] + rng() % 3 - 1);
  }
  std::vector<std::int64_t> sync_bits;
  const std::vector<std::uint8_t> data =
      vornex::test::encode_predictive(img, width, lines, 2, 1, &sync_bits);
  ASSERT_EQ(decodeTable(1), 0);
  ASSERT_EQ(sync_bits.size(), 1u);
  const std::int64_t band = (sync_bits[0] + 7) / 8 + 1;  // the second pattern, near enough
  std::int64_t kept = 0;
  for (std::int64_t window = band - 40; window < band + 200; ++window) {
    const Windowed plain = decode_windowed(data, lines, width, 2, window, false, 3);
    const Windowed ahead = decode_windowed(data, lines, width, 2, window, true, 4);
    ASSERT_EQ(ahead.lines, lines) << "window " << window;
    ASSERT_TRUE(ahead.pixels == plain.pixels) << "window " << window;
    ASSERT_TRUE(ahead.pixels == img) << "window " << window;
    kept += ahead.kept;
  }
  EXPECT_GT(kept, 0);
}

TEST_F(DecodeAhead, RandomBytesDecodeAsOneBandAfterTheOther) {
  std::mt19937 rng(41);
  for (int round = 0; round < 60; ++round) {
    const int width = 16 * (1 + static_cast<int>(rng() % 6));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(200 + rng() % 30000));
    // Patterns strewn at even places, a raw line apart and elsewhere.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      if (rng() % 50 == 0 || i == 0) {
        data[i] = 0xCA;
        data[i + 1] = 0xF0;
      }
    }
    const int table = static_cast<int>(rng() % 8);
    ASSERT_EQ(decodeTable(table), 0);
    SCOPED_TRACE(testing::Message() << "round " << round);
    (void)expect_same(data, 1000, width, 1 + static_cast<int>(rng() % 3));
  }
}

}  // namespace
