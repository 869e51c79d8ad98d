// GIF reading: counted reads, colour maps, extensions and data blocks, the LZW decoder
// with its code reader, and the decoding of one image into colour indices.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/base.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "decoders/gif.h"

namespace {

constexpr int kTableSize = 1 << RY_GIF_MAX_LZW_BITS;  // 4096 string table entries
constexpr int kStackSize = 2 * kTableSize;

// The reader's process-wide state: one GIF is read at a time.
struct GifState {
  long byte_count = 0;           // bytes read through RylGifReadOK
  bool zero_data_block = false;  // the last data block read had length 0

  // Code reader: the current data block and the bits not yet used, least significant first.
  // A data block holds at most 255 bytes; the bytes after them let a code be read with one
  // four-byte load wherever it lies in the block.
  std::array<std::uint8_t, 264> block{};
  int block_length = 0;
  int block_next = 0;
  std::uint64_t bits = 0;
  int bit_count = 0;
  bool last_block_read = false;  // the zero-length block has been read
  bool block_failed = false;     // a data block could not be read

  // LZW decoder.
  bool fresh = false;
  bool ended = false;
  int set_code_size = 0;
  int code_size = 0;
  int clear_code = 0;
  int end_code = 0;
  int max_code = 0;       // next free entry
  int max_code_size = 0;  // code width grows when max_code reaches it
  int first_code = 0;
  int old_code = 0;
  int high_water = 0;  // entries at and above the clear code written since the last clear
  std::array<std::uint16_t, kTableSize> prefix{};
  std::array<std::uint8_t, kTableSize> suffix{};
  std::array<std::uint8_t, kStackSize> stack{};
  int sp = 0;
  // For each entry, the length of its string when that is fixed (the entry and every
  // prefix it chains to were made from codes already in the table), else 0; and for such
  // a string of at most eight colours, the colours themselves, the first in the low byte
  // and 0 in the bytes past the last.
  // Entries are written once between clears, so both stay true until the next clear.
  std::array<std::uint16_t, kTableSize> length{};
  std::array<std::uint64_t, kTableSize> head{};
};
GifState g_gif;

// Clears the string table's entries written since the last clear, so that every clear
// costs no more than the entries made before it.
void reset_table() {
  for (int i = 0; i < g_gif.clear_code; ++i) {
    g_gif.prefix[static_cast<std::size_t>(i)] = 0;
    g_gif.suffix[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    g_gif.length[static_cast<std::size_t>(i)] = 1;
    g_gif.head[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
  }
  for (int i = g_gif.clear_code; i < g_gif.high_water; ++i) {
    g_gif.prefix[static_cast<std::size_t>(i)] = 0;
    g_gif.suffix[static_cast<std::size_t>(i)] = 0;
    g_gif.length[static_cast<std::size_t>(i)] = 0;
  }
  g_gif.high_water = g_gif.clear_code;
  g_gif.code_size = g_gif.set_code_size + 1;
  g_gif.max_code_size = 2 * g_gif.clear_code;
  g_gif.max_code = g_gif.clear_code + 2;
  g_gif.sp = 0;
}

// The next code of the current width: from the bits held and the current data block when
// they suffice (two bytes at a time), else through RylGifGetCode, which reads the next
// block. Taking bytes of the current block early changes no code: the bits held and the
// bytes left in the block are the same at every code, and so is the moment at which
// another block must be read.
inline int next_code(std::FILE* file) {
  const int n = g_gif.code_size;
  if (g_gif.bit_count < n && g_gif.block_length - g_gif.block_next >= 2) {
    const auto at = static_cast<std::size_t>(g_gif.block_next);
    g_gif.bits |= (std::uint64_t{g_gif.block[at]} | std::uint64_t{g_gif.block[at + 1]} << 8)
                  << g_gif.bit_count;
    g_gif.block_next += 2;
    g_gif.bit_count += 16;
  }
  if (g_gif.bit_count >= n && n >= 1 && n <= RY_GIF_MAX_LZW_BITS) {
    const int code = static_cast<int>(g_gif.bits & ((std::uint64_t{1} << n) - 1));
    g_gif.bits >>= n;
    g_gif.bit_count -= n;
    return code;
  }
  return RylGifGetCode(file, n, 0);
}

// The end code: the remaining data blocks are skipped up to the zero-length block.
void skip_to_end_of_data(std::FILE* file) {
  if (!g_gif.zero_data_block && !g_gif.block_failed) {
    std::array<unsigned char, 256> buf{};
    int count = 0;
    while ((count = RylGifGetDataBlock(file, buf.data())) > 0) {
    }
    if (count < 0) {
      g_gif.block_failed = true;
      vornex::report("%s: missing EOD in data stream (common occurence)", "RylGifLWZReadByte");
    }
  }
  g_gif.ended = true;
}

// After a clear code, or at the start: the first code of a new string sequence. Leading
// clear codes change nothing. A first code that is no single colour cannot be decoded and
// ends the data. The code, or -1 at the end.
int read_first_code(std::FILE* file) {
  int code = 0;
  do {
    code = next_code(file);
  } while (code == g_gif.clear_code);
  if (code < 0) {
    g_gif.ended = true;
    return -1;
  }
  if (code == g_gif.end_code) {
    skip_to_end_of_data(file);
    return -1;
  }
  if (code > g_gif.end_code) {
    g_gif.ended = true;
    return -1;
  }
  g_gif.first_code = code;
  g_gif.old_code = code;
  return code;
}

// Codes are one bit wider once the table's count reaches max_code_size, up to 12 bits.
// True when they grew.
inline bool widen(int max_code, int& max_code_size, int& code_size) {
  if (max_code < max_code_size || max_code_size >= kTableSize) return false;
  max_code_size *= 2;
  ++code_size;
  return true;
}

// The colours of a string of `length` colours (1 to 7) followed by `next`.
inline std::uint64_t followed_by(std::uint64_t colours, int length, std::uint64_t next) {
  return colours | (next & 0xFF) << (8 * length);
}

// The length and, for at most eight colours, the colours of entry `at`, made from a string
// of `before_length` colours (0: not fixed) whose colours are `before_colours`, and `first`.
inline void describe_entry(std::size_t at, int before_length, std::uint64_t before_colours,
                           int first) {
  g_gif.length[at] = static_cast<std::uint16_t>(before_length != 0 ? before_length + 1 : 0);
  if (before_length != 0 && before_length < 8) {
    g_gif.head[at] = followed_by(before_colours, before_length, static_cast<std::uint64_t>(first));
  }
}

// The table grows by one entry per code, and the code width with it.
void add_entry(int prefix_code, int first) {
  if (g_gif.max_code >= kTableSize) return;
  const auto at = static_cast<std::size_t>(g_gif.max_code);
  const auto before = static_cast<std::size_t>(prefix_code);
  g_gif.prefix[at] = static_cast<std::uint16_t>(prefix_code);
  g_gif.suffix[at] = static_cast<std::uint8_t>(first);
  describe_entry(at, g_gif.length[before], g_gif.head[before], first);
  ++g_gif.max_code;
  g_gif.high_water = std::max(g_gif.high_water, g_gif.max_code);
  widen(g_gif.max_code, g_gif.max_code_size, g_gif.code_size);
}

// The code reader's position, worked in locals over a run of codes and stored back before
// anything else reads the state: the table and the stack are bytes, and writes through
// them would otherwise force every field to be read again.
struct CodeCursor {
  std::uint64_t bits;
  int bit_count;
  int block_next;
  int block_length;

  CodeCursor()
      : bits(g_gif.bits),
        bit_count(g_gif.bit_count),
        block_next(g_gif.block_next),
        block_length(g_gif.block_length) {}
  void store() const {
    g_gif.bits = bits;
    g_gif.bit_count = bit_count;
    g_gif.block_next = block_next;
    g_gif.block_length = block_length;
  }
  // Makes at least n bits held when the current block allows it, taking as many of the
  // block's bytes as the holder has room for: the codes come out the same however early
  // bytes are taken, and a block is read when the same bits run out. False when the next
  // block must be read first.
  bool fill(int n) {
    if (bit_count >= n) return true;
    if (block_length - block_next < 2) return false;
    if (block_length - block_next >= 8) {
      // Eight bytes at once, of which the whole ones that fit are kept.
      std::uint64_t word = 0;
      std::memcpy(&word, g_gif.block.data() + block_next, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      const int take = (63 - bit_count) >> 3;
      bits |= (word & (~std::uint64_t{0} >> (64 - 8 * take))) << bit_count;
      block_next += take;
      bit_count += 8 * take;
      return true;
    }
    while (bit_count <= 56 && block_next < block_length) {
      bits |= std::uint64_t{g_gif.block[static_cast<std::size_t>(block_next++)]} << bit_count;
      bit_count += 8;
    }
    return true;
  }
  [[nodiscard]] int peek(int n) const {
    return static_cast<int>(bits & ((std::uint64_t{1} << n) - 1));
  }
  void drop(int n) {
    bits >>= n;
    bit_count -= n;
  }
};

// Passes over codes that need no block read and are neither clear nor end codes, growing
// the table's count and the code width as each would.
void pass_over_plain_codes() {
  CodeCursor cursor;
  int code_size = g_gif.code_size;
  int max_code = g_gif.max_code;
  int max_code_size = g_gif.max_code_size;
  const int clear_code = g_gif.clear_code;
  const int end_code = g_gif.end_code;
  while (code_size >= 1 && code_size <= RY_GIF_MAX_LZW_BITS) {
    // Eight codes at once, each read straight from the block at its own bit, while every
    // bit held came from this block and the eight lie in it at one width.
    const int from = cursor.block_next * 8 - cursor.bit_count;  // the next code's first bit
    if (from >= 0) {
      const int width = code_size;
      int room = (cursor.block_length * 8 - from) / width;
      if (max_code < kTableSize && max_code_size < kTableSize) {
        room = std::min(room, max_code_size - max_code);
      }
      if (room >= 8) {
        int taken = 0;
        for (; taken < 8; ++taken) {
          const int at = from + taken * width;
          std::uint32_t word = 0;
          std::memcpy(&word, g_gif.block.data() + (at >> 3), sizeof word);
          if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
          const int code = static_cast<int>((word >> (at & 7)) & ((1u << width) - 1));
          if (code == clear_code || code == end_code) break;
        }
        const int next = from + taken * width;
        cursor.block_next = next >> 3;
        cursor.bits = 0;
        cursor.bit_count = 0;
        if ((next & 7) != 0) {
          cursor.bits = g_gif.block[static_cast<std::size_t>(cursor.block_next++)] >> (next & 7);
          cursor.bit_count = 8 - (next & 7);
        }
        if (max_code < kTableSize) {
          max_code = std::min(max_code + taken, kTableSize);
          widen(max_code, max_code_size, code_size);
        }
        if (taken < 8) break;  // a clear or an end code is next
        continue;
      }
    }
    if (!cursor.fill(code_size)) break;
    const int code = cursor.peek(code_size);
    if (code == clear_code || code == end_code) break;
    cursor.drop(code_size);
    if (max_code < kTableSize) widen(++max_code, max_code_size, code_size);
  }
  cursor.store();
  g_gif.code_size = code_size;
  g_gif.max_code = max_code;
  g_gif.max_code_size = max_code_size;
}

// Follows the codes to their end without building strings: used when an image's pixels
// are not wanted, so that its data is passed over in time proportional to its size.
void pass_over_codes(std::FILE* file) {
  if (read_first_code(file) < 0) return;
  for (;;) {
    pass_over_plain_codes();
    const int code = next_code(file);
    if (code < 0) return;
    if (code == g_gif.clear_code) {
      reset_table();
      if (read_first_code(file) < 0) return;
      continue;
    }
    if (code == g_gif.end_code) {
      skip_to_end_of_data(file);
      return;
    }
    if (g_gif.max_code < kTableSize) widen(++g_gif.max_code, g_gif.max_code_size, g_gif.code_size);
  }
}

// The decoder's steps while its stack is empty and each next code needs no block read and
// is neither a clear nor an end code: decodes the codes' strings straight into `out` from
// `column` until `width`, leaving the rest of the last string on the stack as the decoder
// would. The table's state is worked in locals and stored back before returning. False
// when the table is circular (after the message, as the decoder ends); true otherwise,
// with `column` moved past the colours written (unmoved when the next code must go
// through RylGifLWZReadByte).
bool decode_plain_codes(unsigned char* out, std::int64_t width, std::int64_t& column) {
  CodeCursor cursor;
  int code_size = g_gif.code_size;
  int max_code = g_gif.max_code;
  int max_code_size = g_gif.max_code_size;
  int first_code = g_gif.first_code;
  int old_code = g_gif.old_code;
  const int clear_code = g_gif.clear_code;
  const int end_code = g_gif.end_code;
  std::uint8_t* stack = g_gif.stack.data();
  std::uint16_t* prefix = g_gif.prefix.data();
  std::uint8_t* suffix = g_gif.suffix.data();
  std::uint16_t* length = g_gif.length.data();
  std::uint64_t* head = g_gif.head.data();
  int sp = 0;
  bool sound = true;
  // The previous code's length and colours, as the table has them.
  int old_length = length[static_cast<std::size_t>(old_code)];
  std::uint64_t old_colours = head[static_cast<std::size_t>(old_code)];
  while (column < width && code_size >= 1 && code_size <= RY_GIF_MAX_LZW_BITS) {
    // Strings of at most eight colours whose colours are known are written as one word
    // each, in a loop of their own that holds little besides the code reader: the word's
    // bytes past the string are 0, as the picture there still is, so writing them changes
    // nothing. The loop leaves any other code unread for the steps below.
    if (width - column >= 8) {
      unsigned char* dst = out + column;
      unsigned char* const last = out + width - 8;  // the last place a word fits
      std::uint64_t mask = (std::uint64_t{1} << code_size) - 1;
      while (dst <= last && cursor.fill(code_size)) {
        const auto code_read = static_cast<int>(cursor.bits & mask);
        if (static_cast<unsigned>(code_read - clear_code) < 2u) break;  // clear or end
        const bool in_table = code_read < max_code;
        const int known = in_table ? length[static_cast<std::size_t>(code_read)]
                                   : (old_length != 0 ? old_length + 1 : 0);
        if (known == 0 || known > 8) break;
        cursor.drop(code_size);
        // A code not yet in the table stands for the previous string and its first colour.
        const std::uint64_t colours = in_table ? head[static_cast<std::size_t>(code_read)]
                                               : followed_by(old_colours, old_length, old_colours);
        std::memcpy(dst, &colours, 8);
        if (max_code < kTableSize) {
          const auto at = static_cast<std::size_t>(max_code);
          prefix[at] = static_cast<std::uint16_t>(old_code);
          suffix[at] = static_cast<std::uint8_t>(colours);
          describe_entry(at, old_length, old_colours, static_cast<int>(colours & 0xFF));
          if (widen(++max_code, max_code_size, code_size)) {
            mask = (std::uint64_t{1} << code_size) - 1;
          }
        }
        // The string just written is this code's own, unless the code lies beyond the entry
        // just made (an entry not yet made has no known string).
        old_length = in_table || code_read == max_code - 1 ? known : 0;
        old_colours = colours;
        first_code = static_cast<int>(colours & 0xFF);
        old_code = code_read;
        dst += known;
      }
      column = dst - out;
      if (column >= width) break;
    }
    if (!cursor.fill(code_size)) break;
    const int code_read = cursor.peek(code_size);
    if (code_read == clear_code || code_read == end_code) break;
    cursor.drop(code_size);
    // Any other code goes through the stack, as the decoder takes it.
    int code = code_read;
    if (code >= max_code) {
      // Any code not yet in the table stands for the previous string and its first colour.
      stack[sp++] = static_cast<std::uint8_t>(first_code);
      code = old_code;
    }
    while (code >= clear_code) {
      const auto at = static_cast<std::size_t>(code);
      // A string can hold no more entries than the table has; a longer walk is a loop.
      if (prefix[at] == code || sp >= kStackSize - 1) {
        vornex::report("%s: circular table entry BIG ERROR", "RylGifLWZReadByte");
        g_gif.ended = true;
        sp = 0;
        sound = false;
        break;
      }
      stack[sp++] = suffix[at];
      code = prefix[at];
    }
    if (!sound) break;
    first_code = suffix[static_cast<std::size_t>(code)];
    stack[sp++] = static_cast<std::uint8_t>(first_code);
    if (max_code < kTableSize) {
      const auto at = static_cast<std::size_t>(max_code);
      prefix[at] = static_cast<std::uint16_t>(old_code);
      suffix[at] = static_cast<std::uint8_t>(first_code);
      describe_entry(at, old_length, old_colours, first_code);
      widen(++max_code, max_code_size, code_size);
    }
    old_length = length[static_cast<std::size_t>(code_read)];
    old_colours = head[static_cast<std::size_t>(code_read)];
    old_code = code_read;
    while (sp > 0 && column < width) out[column++] = stack[--sp];
  }
  cursor.store();
  g_gif.code_size = code_size;
  g_gif.max_code = max_code;
  g_gif.max_code_size = max_code_size;
  // Entries are only made here, at max_code, which only grows.
  g_gif.high_water = std::max(g_gif.high_water, max_code);
  g_gif.first_code = first_code;
  g_gif.old_code = old_code;
  g_gif.sp = sp;
  return sound;
}

// Bytes from the current position to the end of a regular file, or -1 when unknown.
long bytes_left(std::FILE* file) {
  struct stat st {};
  const long here = std::ftell(file);
  if (here < 0 || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size > here ? static_cast<long>(st.st_size - here) : 0;
}

}  // namespace

namespace vornex {

void reset_gif_state() { g_gif = GifState{}; }

struct GifDecoderState::Held {
  GifState state;
};

GifDecoderState::GifDecoderState() : held_(std::make_unique<Held>()) {}
GifDecoderState::~GifDecoderState() = default;

void GifDecoderState::swap() { std::swap(held_->state, g_gif); }

long gif_byte_count() { return g_gif.byte_count; }

}  // namespace vornex

std::int32_t RylGifReadOK(std::FILE* file, unsigned char* buffer, std::int32_t n) {
  if (file == nullptr || buffer == nullptr || n <= 0) return 0;
  const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(n), file);
  g_gif.byte_count += static_cast<long>(got);
  return static_cast<std::int32_t>(got);
}

int RylGifReadColorMap(std::FILE* file, std::int32_t n, unsigned char map[3][256]) {
  constexpr const char* kProc = "RylGifReadColorMap";
  if (n < 0 || n > 256) {
    vornex::report("%s: bad colormap", kProc);
    return 1;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    unsigned char rgb[3];
    if (RylGifReadOK(file, rgb, 3) != 3) {
      vornex::report("%s: bad colormap", kProc);
      return 1;
    }
    map[0][i] = rgb[0];
    map[1][i] = rgb[1];
    map[2][i] = rgb[2];
  }
  return 0;
}

int RylGifDoExtension(std::FILE* file, int /*label*/) {
  // No extension's content is used: graphic control, comment, plain text and application
  // blocks are all passed over.
  std::array<unsigned char, 256> buf{};
  while (RylGifGetDataBlock(file, buf.data()) > 0) {
  }
  return 0;
}

int RylGifGetDataBlock(std::FILE* file, unsigned char* buffer) {
  constexpr const char* kProc = "RylGifGetDataBlock";
  unsigned char count = 0;
  if (RylGifReadOK(file, &count, 1) != 1) {
    vornex::report("%s: error in getting DataBlock size", kProc);
    return -1;
  }
  g_gif.zero_data_block = count == 0;
  if (count != 0 && RylGifReadOK(file, buffer, count) != count) {
    vornex::report("%s: error in reading DataBlock", kProc);
    return -1;
  }
  return count;
}

int RylGifGetCode(std::FILE* file, int code_size, int init) {
  if (init != 0) {
    g_gif.block_length = 0;
    g_gif.block_next = 0;
    g_gif.bits = 0;
    g_gif.bit_count = 0;
    g_gif.last_block_read = false;
    g_gif.block_failed = false;
    g_gif.zero_data_block = false;  // a block ending an earlier extension says nothing here
    return 0;
  }
  if (code_size < 1 || code_size > RY_GIF_MAX_LZW_BITS) return -1;
  while (g_gif.bit_count < code_size) {
    if (g_gif.block_next < g_gif.block_length) {
      g_gif.bits |= std::uint64_t{g_gif.block[static_cast<std::size_t>(g_gif.block_next++)]}
                    << g_gif.bit_count;
      g_gif.bit_count += 8;
      continue;
    }
    if (g_gif.block_failed) return -1;
    if (g_gif.last_block_read) {
      if (g_gif.bit_count == 0) vornex::report("%s: ran off the end of my bits", "RylGifGetCode");
      return -1;
    }
    const int count = RylGifGetDataBlock(file, g_gif.block.data());
    if (count < 0) {
      // An unreadable block ends this image's data; the pixels so far are kept.
      g_gif.block_failed = true;
      return -1;
    }
    if (count == 0) {
      g_gif.last_block_read = true;
    } else {
      g_gif.block_length = count;
      g_gif.block_next = 0;
    }
  }
  const int code = static_cast<int>(g_gif.bits & ((std::uint64_t{1} << code_size) - 1));
  g_gif.bits >>= code_size;
  g_gif.bit_count -= code_size;
  return code;
}

int RylGifLWZReadByte(std::FILE* file, int init, int input_code_size) {
  if (init != 0) {
    g_gif.ended = true;
    g_gif.fresh = false;
    // Colour indices are bytes, and the widest code is 12 bits.
    if (input_code_size < 1 || input_code_size > 8) return -1;
    g_gif.set_code_size = input_code_size;
    g_gif.clear_code = 1 << input_code_size;
    g_gif.end_code = g_gif.clear_code + 1;
    g_gif.high_water = kTableSize;  // the whole table is cleared for a new image
    reset_table();
    RylGifGetCode(file, 0, 1);
    g_gif.fresh = true;
    g_gif.ended = false;
    return 0;
  }
  if (g_gif.ended) return -1;
  if (g_gif.fresh) {
    g_gif.fresh = false;
    return read_first_code(file);
  }
  if (g_gif.sp > 0) return g_gif.stack[static_cast<std::size_t>(--g_gif.sp)];

  const int code_read = next_code(file);
  if (code_read < 0) {
    g_gif.ended = true;
    return -1;
  }
  if (code_read == g_gif.clear_code) {
    reset_table();
    return read_first_code(file);
  }
  if (code_read == g_gif.end_code) {
    skip_to_end_of_data(file);
    return -1;
  }
  int code = code_read;
  if (code >= g_gif.max_code) {
    // Any code not yet in the table stands for the previous string and its first colour.
    g_gif.stack[static_cast<std::size_t>(g_gif.sp++)] = static_cast<std::uint8_t>(g_gif.first_code);
    code = g_gif.old_code;
  }
  while (code >= g_gif.clear_code) {
    const auto at = static_cast<std::size_t>(code);
    // A string can hold no more entries than the table has; a longer walk is a loop.
    if (g_gif.prefix[at] == code || g_gif.sp >= kStackSize - 1) {
      vornex::report("%s: circular table entry BIG ERROR", "RylGifLWZReadByte");
      g_gif.ended = true;
      g_gif.sp = 0;
      return -1;
    }
    g_gif.stack[static_cast<std::size_t>(g_gif.sp++)] = g_gif.suffix[at];
    code = g_gif.prefix[at];
  }
  g_gif.first_code = g_gif.suffix[static_cast<std::size_t>(code)];
  g_gif.stack[static_cast<std::size_t>(g_gif.sp++)] = static_cast<std::uint8_t>(g_gif.first_code);
  add_entry(g_gif.old_code, g_gif.first_code);
  g_gif.old_code = code_read;
  return g_gif.stack[static_cast<std::size_t>(--g_gif.sp)];
}

namespace {

constexpr const char* kReadImage = "RylGifReadImage";

// Reads the image's minimum code size byte and starts the LZW decoder on it. False after
// the message; with `ignore` the image's data blocks are then passed over.
bool start_image(std::FILE* file, int ignore) {
  unsigned char code_size = 0;
  if (RylGifReadOK(file, &code_size, 1) != 1) {
    vornex::report("%s: EOF or read error on image data", kReadImage);
    return false;
  }
  if (RylGifLWZReadByte(file, 1, code_size) < 0) {
    vornex::report("%s: LZW minimum code size %d is not usable", kReadImage, code_size);
    if (ignore != 0) RylGifDoExtension(file, 0);  // pass over the image's data blocks
    return false;
  }
  return true;
}

// Every code yields at most one table string and takes at least two bits, which bounds
// the pixels the remaining bytes can describe. False after the message.
bool image_fits(std::FILE* file, std::int32_t width, std::int32_t height) {
  const std::int64_t pixels = std::int64_t{width} * std::int64_t{height};
  const long left = bytes_left(file);
  if (width <= 0 || height <= 0 || pixels > INT32_MAX ||
      (left >= 0 && pixels > std::int64_t{left} * 4 * kTableSize + kTableSize)) {
    vornex::report("%s: an image of %ld x %ld pixels is empty or larger than its data could hold",
                   kReadImage, static_cast<long>(width), static_cast<long>(height));
    return false;
  }
  return true;
}

}  // namespace

bool vornex::gif_begin_image(std::FILE* file, std::int32_t width, std::int32_t height) {
  return start_image(file, 0) && image_fits(file, width, height);
}

bool vornex::gif_decode_span(std::FILE* file, unsigned char* out, std::int64_t count) {
  std::int64_t column = 0;
  while (column < count) {
    // The rest of a string waits on the decoder's stack, and the decoder hands it out
    // before it reads another code: it is taken from there without the call.
    while (g_gif.sp > 0 && column < count) {
      out[column++] = g_gif.stack[static_cast<std::size_t>(--g_gif.sp)];
    }
    if (column < count) {
      // Plain codes are decoded straight into the span; the rest go through the decoder.
      const std::int64_t before = column;
      if (!g_gif.ended && !g_gif.fresh && !decode_plain_codes(out, count, column)) {
        return false;  // the data ended early: the rest stays 0
      }
      if (column == before) {
        const int v = RylGifLWZReadByte(file, 0, 0);
        if (v < 0) return false;  // the data ended early: the rest stays 0
        out[column++] = static_cast<unsigned char>(v);
      }
    }
  }
  return true;
}

void vornex::gif_end_image(std::FILE* file) {
  if (RylGifLWZReadByte(file, 0, 0) >= 0) {
    vornex::report("%s: too much input data, ignoring extra...", kReadImage);
  }
}

static unsigned char* ryl_gif_read_image(std::FILE* file, std::int32_t width, std::int32_t height,
                                         int interlace, int ignore) {
  if (!start_image(file, ignore)) return nullptr;
  if (ignore != 0) {
    pass_over_codes(file);
    // Data that ended without its end code: the rest of its blocks is passed over so that
    // the next block of the file is found.
    if (!g_gif.zero_data_block && !g_gif.block_failed) RylGifDoExtension(file, 0);
    return nullptr;
  }
  if (!image_fits(file, width, height)) return nullptr;
  const std::int64_t pixels = std::int64_t{width} * std::int64_t{height};
  // Zero-filled as allocated (released with RyFree like any RyMalloc block): pages the
  // decoding reaches first are not written twice.
  vornex::RyOwned<unsigned char> image(
      vornex::allocation_fails()
          ? nullptr
          : static_cast<unsigned char*>(std::calloc(1, static_cast<std::size_t>(pixels))));
  if (!image) {
    vornex::report_out_of_memory(
        vornex::format("%s: couldn't alloc space for image", kReadImage).c_str());
    return nullptr;
  }

  if (interlace == 0) {
    // Rows in file order follow one another in memory: the picture is filled as one long
    // span, so that strings run on across row ends.
    (void)vornex::gif_decode_span(file, image.get(), pixels);
  } else {
    static constexpr int kPassStart[4] = {0, 4, 2, 1};
    static constexpr int kPassStep[4] = {8, 8, 4, 2};
    int pass = 0;
    std::int64_t row = 0;
    for (;;) {
      if (!vornex::gif_decode_span(file, image.get() + row * width, width)) break;
      row += kPassStep[pass];
      while (row >= height && pass < 4) {
        if (++pass < 4) row = kPassStart[pass];
      }
      if (pass >= 4) break;
    }
  }
  vornex::gif_end_image(file);
  return image.release();
}

unsigned char* RylGifReadImage(std::FILE* file, std::int32_t width, std::int32_t height,
                               int interlace, int ignore) {
  return vornex::public_call("RylGifReadImage", nullptr, [&] {
    return ryl_gif_read_image(file, width, height, interlace, ignore);
  });
}
