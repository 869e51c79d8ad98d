// Test encoder for GIF files.
#include "support/gif_encoder.h"

#include <algorithm>
#include <stdexcept>

namespace vornex::test {

namespace {

// Assembles GIF files in memory, from LZW codes up to complete files with several images.
// encode_gif writes the screen descriptor and then each image; its pixels go through
// gif_interlaced_rows when interlaced, then gif_lzw_codes and gif_data_blocks. An image with its
// own data skips those stages, which lets tests supply streams made with gif_pack_codes.
// LsbBitWriter packs the codes for both LZW routes, filling each byte from its lowest bit.
class LsbBitWriter {
 public:
  // Each code lands above the bits still waiting. Code 256 at width 9 puts out 0x00 and leaves one
  // 1 bit; code 5 at width 9 then gives 0x0B. A code must fit its width, or its high bits would
  // mix with the next code.
  void put(int code, int width) {
    acc_ |= static_cast<std::uint64_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  Bytes finish() {
    // Leftover bits go out in a final byte whose unused high bits are zero.
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
    acc_ = 0;
    count_ = 0;
    return out_;
  }

 private:
  Bytes out_;
  std::uint64_t acc_ = 0;
  int count_ = 0;
};

void put_le16(Bytes& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// The size field of a colour table of n colours: n = 2 << field.
int table_field(std::size_t bytes) {
  const std::size_t n = bytes / 3;
  for (int f = 0; f < 8; ++f) {
    // A table of 768 bytes has 256 colours and gives field 7. Sizes other than 2, 4, up to 256
    // colours reach the throw.
    if ((std::size_t{2} << f) == n) return f;
  }
  throw std::logic_error("colour table size is not a power of two");
}

}  // namespace

Bytes gif_lzw_codes(const Bytes& indices, int min_code_size, int leading_clears, bool end_code) {
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  // child[code * 256 + k]: the code of string `code` followed by k, or -1.
  std::vector<int> child(4096 * 256, -1);
  int next = 0;  // the encoder's next entry, one ahead of the decoder's table
  // The code width follows the decoder's table: it makes no entry for the first code after
  // a clear and widens the codes when its next free entry reaches the limit.
  int width = 0;
  int decoder_next = 0;
  int decoder_limit = 0;
  bool first = true;
  // Puts both the encoder's strings and the modelled decoder table in the state that follows a
  // clear code. The two must be reset together, or the code widths would drift from what a reader
  // expects.
  auto start = [&] {
    std::fill(child.begin(), child.end(), -1);
    next = end + 1;
    width = min_code_size + 1;
    decoder_next = clear + 2;
    decoder_limit = 2 * clear;
    first = true;
  };
  LsbBitWriter w;
  auto emit = [&](int code) {
    w.put(code, width);
    if (first) {
      first = false;
      return;
    }
    if (decoder_next < 4096) {
      ++decoder_next;
      // With min_code_size 2 the limit is 8 and the decoder starts at 6, so the first three codes
      // take 3 bits and the fourth takes 4. The limit stops at 4096, which holds the width at 12
      // bits.
      if (decoder_next >= decoder_limit && decoder_limit < 4096) {
        decoder_limit *= 2;
        ++width;
      }
    }
  };
  start();
  // Leading clears bypass emit because they add no table entry.
  for (int i = 0; i < leading_clears; ++i) w.put(clear, width);
  if (!indices.empty()) {
    int string = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const int k = indices[i];
      // Single indices are their own codes, so lookups can start from any of them. For the indices
      // 1, 1, 1 with min_code_size 2, the string 1 is emitted, the pair 1, 1 becomes code 6, and
      // the rest is emitted as 6.
      const int found = child[static_cast<std::size_t>(string * 256 + k)];
      if (found >= 0) {
        string = found;
        continue;
      }
      emit(string);
      child[static_cast<std::size_t>(string * 256 + k)] = next++;
      if (next >= 4096) {
        // The clear goes out at the old width, before start narrows it again.
        w.put(clear, width);
        start();
      }
      string = k;
    }
    // The loop ends with a matched string still pending, even for a single index.
    emit(string);
  }
  if (end_code) w.put(end, width);
  return w.finish();
}

Bytes gif_pack_codes(const std::vector<std::pair<int, int>>& codes) {
  LsbBitWriter w;
  for (const auto& [code, width] : codes) w.put(code, width);
  return w.finish();
}

Bytes gif_data_blocks(const Bytes& data, int block_size, bool terminate) {
  Bytes out;
  // 600 bytes become blocks of 255, 255 and 90. block_size must be from 1 to 255, since the count
  // is one byte and zero would never advance. Empty data yields just the terminator, if asked for.
  for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(block_size)) {
    const std::size_t n = std::min(data.size() - at, static_cast<std::size_t>(block_size));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  if (terminate) out.push_back(0);
  return out;
}

std::vector<int> gif_interlaced_rows(int height) {
  std::vector<int> rows;
  const int start[4] = {0, 4, 2, 1};
  const int step[4] = {8, 8, 4, 2};
  // For 10 rows the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
  for (int pass = 0; pass < 4; ++pass) {
    for (int r = start[pass]; r < height; r += step[pass]) rows.push_back(r);
  }
  return rows;
}

Bytes encode_gif(const GifFile& gif, std::vector<long>* positions) {
  auto mark = [&](const Bytes& out) {
    // The current size plus one is the 1-based position of the byte written next, so mark must run
    // before that byte is pushed.
    if (positions != nullptr) positions->push_back(static_cast<long>(out.size()) + 1);
  };
  Bytes out = {'G', 'I', 'F'};
  for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(gif.version[i]));
  put_le16(out, gif.width);
  put_le16(out, gif.height);
  std::uint8_t flags = 0x70;  // 8 bits of colour resolution
  // The high bit announces the table and the low three bits give its size; 256 colours make the
  // flags 0xF7.
  if (!gif.global_table.empty())
    flags |= static_cast<std::uint8_t>(0x80 | table_field(gif.global_table.size()));
  out.push_back(flags);
  out.push_back(0);  // background colour
  out.push_back(gif.pixel_ratio);
  if (!gif.global_table.empty()) mark(out);
  out.insert(out.end(), gif.global_table.begin(), gif.global_table.end());
  for (const GifImage& image : gif.images) {
    out.insert(out.end(), image.before.begin(), image.before.end());
    out.push_back(',');
    put_le16(out, image.left);
    put_le16(out, image.top);
    put_le16(out, image.width);
    put_le16(out, image.height);
    std::uint8_t image_flags = image.interlace ? 0x40 : 0;
    if (!image.local_table.empty()) {
      image_flags |= static_cast<std::uint8_t>(0x80 | table_field(image.local_table.size()));
    }
    out.push_back(image_flags);
    if (!image.local_table.empty()) mark(out);
    out.insert(out.end(), image.local_table.begin(), image.local_table.end());
    mark(out);
    out.push_back(static_cast<std::uint8_t>(image.min_code_size));
    // Supplied data goes out as it is, including its block counts and terminator; indices are not
    // used, and interlace only sets the flag.
    if (image.data) {
      out.insert(out.end(), image.data->begin(), image.data->end());
      continue;
    }
    Bytes stored;
    if (image.interlace) {
      for (int row : gif_interlaced_rows(image.height)) {
        // indices must hold width x height entries, in top-down order even for interlaced images;
        // the reordering happens here.
        const auto first = image.indices.begin() + static_cast<std::ptrdiff_t>(row * image.width);
        stored.insert(stored.end(), first, first + image.width);
      }
    } else {
      stored = image.indices;
    }
    const Bytes blocks = gif_data_blocks(gif_lzw_codes(stored, image.min_code_size));
    out.insert(out.end(), blocks.begin(), blocks.end());
  }
  if (gif.trailer) out.push_back(';');
  return out;
}

Bytes gif_color_table(int n) {
  Bytes t;
  for (int i = 0; i < n; ++i) {
    t.push_back(static_cast<std::uint8_t>(i));
    t.push_back(static_cast<std::uint8_t>(255 - i));
    // The third component wraps at 256, so entry 40 gets 24; the first component alone keeps the
    // triples distinct.
    t.push_back(static_cast<std::uint8_t>(i * 7));
  }
  return t;
}

Bytes gif_extensions() {
  Bytes out = {'!', 0xF9, 4, 0, 0, 0, 0, 0};  // graphic control
  const char comment[] = "made by the tests";
  out.push_back('!');
  out.push_back(0xFE);
  // sizeof counts the closing null, so subtracting 1 gives the 17 characters of the comment.
  out.push_back(static_cast<std::uint8_t>(sizeof comment - 1));
  out.insert(out.end(), comment, comment + sizeof comment - 1);
  out.push_back(0);
  return out;
}

}  // namespace vornex::test
