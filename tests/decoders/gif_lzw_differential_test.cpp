// Differential tests of the GIF image reader: its decoding of whole rows must give the
// pixels, messages and file position of the byte-at-a-time decoder, on code streams that
// mix plain codes with clear codes, codes beyond the table, circular entries, odd block
// sizes, interlaced rows and data that ends early or runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "access/ry.h"
#include "decoders/gif.h"
#include "support/gif_encoder.h"
#include "support/message_capture.h"

namespace {

using vornex::test::Bytes;
using vornex::test::MessageCapture;

struct Decoded {
  Bytes pixels;
  std::string messages;
  long position = 0;
};

// Random codes of the widths the decoder reads them at, mostly strings already in the
// table, with the occasional next free entry, code beyond it, clear code and end code.
std::vector<std::pair<int, int>> random_codes(std::mt19937& rng, int min_code_size, int count) {
  const int clear = 1 << min_code_size;
  std::vector<std::pair<int, int>> codes;
  int width = min_code_size + 1;
  int max_code = clear + 2;
  int max_code_size = 2 * clear;
  bool first = true;
  codes.emplace_back(clear, width);
  for (int i = 0; i < count; ++i) {
    const unsigned roll = rng() % 1000;
    int code = 0;
    if (roll < 3) {
      code = clear;
    } else if (roll < 8 && !first) {
      code = static_cast<int>(rng() % (1u << width));  // anything, in the table or not
    } else if (roll < 40 && !first) {
      code = max_code;
    } else if (first) {
      code = static_cast<int>(rng() % static_cast<unsigned>(clear));
    } else {
      code = static_cast<int>(rng() % static_cast<unsigned>(max_code));
      if (code == clear || code == clear + 1) code = 0;
    }
    codes.emplace_back(code, width);
    if (code == clear) {
      width = min_code_size + 1;
      max_code = clear + 2;
      max_code_size = 2 * clear;
      first = true;
      continue;
    }
    if (first) {
      first = false;
      continue;
    }
    if (max_code < 4096) {
      ++max_code;
      if (max_code >= max_code_size && max_code_size < 4096) {
        max_code_size *= 2;
        ++width;
      }
    }
  }
  if (rng() % 2 == 0) codes.emplace_back(clear + 1, width);
  return codes;
}

// The code size byte, then the codes in blocks of random sizes, with or without the
// zero-length block.
Bytes coded_image(std::mt19937& rng, int min_code_size,
                  const std::vector<std::pair<int, int>>& codes, bool terminate) {
  const Bytes packed = vornex::test::gif_pack_codes(codes);
  Bytes out{static_cast<std::uint8_t>(min_code_size)};
  std::size_t at = 0;
  while (at < packed.size()) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % 255, packed.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), packed.begin() + static_cast<long>(at),
               packed.begin() + static_cast<long>(at + n));
    at += n;
  }
  if (terminate) out.push_back(0);
  out.push_back(0x3b);
  return out;
}

std::FILE* file_of(const Bytes& bytes) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

Decoded read_whole(const Bytes& bytes, int width, int height, bool interlace) {
  vornex::reset_gif_state();
  MessageCapture capture;
  std::FILE* f = file_of(bytes);
  Decoded d;
  unsigned char* image = RylGifReadImage(f, width, height, interlace ? 1 : 0, 0);
  if (image != nullptr) {
    d.pixels.assign(image, image + static_cast<std::size_t>(width) * height);
    RyFree(image);
  }
  d.messages = capture.text();
  d.position = std::ftell(f);
  std::fclose(f);
  return d;
}

// The pixels one RylGifLWZReadByte call at a time, rows in the reader's order.
Decoded read_byte_at_a_time(const Bytes& bytes, int width, int height, bool interlace) {
  vornex::reset_gif_state();
  MessageCapture capture;
  std::FILE* f = file_of(bytes);
  Decoded d;
  unsigned char code_size = 0;
  EXPECT_EQ(RylGifReadOK(f, &code_size, 1), 1);
  EXPECT_GE(RylGifLWZReadByte(f, 1, code_size), 0);
  d.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  const std::vector<int> rows =
      interlace ? vornex::test::gif_interlaced_rows(height) : std::vector<int>{};
  bool ended = false;
  for (int r = 0; r < height && !ended; ++r) {
    const int row = interlace ? rows[static_cast<std::size_t>(r)] : r;
    for (int column = 0; column < width; ++column) {
      const int v = RylGifLWZReadByte(f, 0, 0);
      if (v < 0) {
        ended = true;
        break;
      }
      d.pixels[static_cast<std::size_t>(row) * width + column] = static_cast<std::uint8_t>(v);
    }
  }
  if (RylGifLWZReadByte(f, 0, 0) >= 0) {
    RyReportError("RylGifReadImage: too much input data, ignoring extra...");
  }
  d.messages = capture.text();
  d.position = std::ftell(f);
  std::fclose(f);
  return d;
}

struct Shape {
  int min_code_size;
  int width;
  int height;
  int codes;
};

constexpr Shape kShapes[] = {
    {2, 1, 40, 300},      // every string crosses rows
    {2, 7, 13, 400},      // short rows, narrow codes
    {3, 5, 9, 60},        // data that may run past the image
    {8, 64, 64, 3000},    // the table fills and stays full
    {8, 333, 50, 9000},   // long rows, wide codes
    {1, 16, 16, 200},     // two colours
    {8, 300, 300, 2000},  // data that ends well before the picture does
    {4, 64, 64, 100},     // the same with few colours
};

TEST(RylGifReadImage, RowsMatchTheByteAtATimeDecoder) {
  std::mt19937 rng(20240611);
  for (const Shape& s : kShapes) {
    for (int trial = 0; trial < 40; ++trial) {
      const bool interlace = trial % 2 == 1;
      const bool terminate = trial % 5 != 4;
      const Bytes bytes =
          coded_image(rng, s.min_code_size, random_codes(rng, s.min_code_size, s.codes), terminate);
      const Decoded want = read_byte_at_a_time(bytes, s.width, s.height, interlace);
      const Decoded got = read_whole(bytes, s.width, s.height, interlace);
      ASSERT_EQ(got.pixels, want.pixels) << s.width << "x" << s.height << " trial " << trial;
      ASSERT_EQ(got.messages, want.messages) << s.width << "x" << s.height << " trial " << trial;
      ASSERT_EQ(got.position, want.position) << s.width << "x" << s.height << " trial " << trial;
    }
  }
}

// An image passed over (its pixels not wanted) must follow its codes as the decoder does:
// the same messages and the same file position as decoding one colour at a time until the
// decoder ends, on streams where no circular entry ends the decoding early.
TEST(RylGifReadImage, PassingOverFollowsTheCodesAsDecodingDoes) {
  std::mt19937 rng(20261221);
  int compared = 0;
  for (const Shape& s : kShapes) {
    for (int trial = 0; trial < 40; ++trial) {
      const Bytes bytes = coded_image(rng, s.min_code_size,
                                      random_codes(rng, s.min_code_size, s.codes), trial % 5 != 4);
      Decoded want;
      {
        vornex::reset_gif_state();
        MessageCapture capture;
        std::FILE* f = file_of(bytes);
        unsigned char code_size = 0;
        ASSERT_EQ(RylGifReadOK(f, &code_size, 1), 1);
        ASSERT_GE(RylGifLWZReadByte(f, 1, code_size), 0);
        while (RylGifLWZReadByte(f, 0, 0) >= 0) {
        }
        want.messages = capture.text();
        want.position = std::ftell(f);
        std::fclose(f);
      }
      if (want.messages.find("circular") != std::string::npos) continue;
      vornex::reset_gif_state();
      MessageCapture capture;
      std::FILE* f = file_of(bytes);
      EXPECT_EQ(RylGifReadImage(f, s.width, s.height, 0, 1), nullptr);
      EXPECT_EQ(capture.text(), want.messages) << "trial " << trial;
      EXPECT_EQ(std::ftell(f), want.position) << "trial " << trial;
      std::fclose(f);
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
