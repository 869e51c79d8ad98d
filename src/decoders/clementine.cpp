// Clementine decoder: the header of tables, two Huffman passes over the 8 x 8 blocks
// (counting, then reconstructing each coefficient from the counts), the inverse cosine
// transform and the storing of 32-line bands.
//
// The first pass keeps the blocks it decodes in a compact form (the DC value and the
// non-zero AC values with their positions) so that the second pass need not decode the bit
// stream again; past a fixed amount of memory the second pass decodes the rest of the
// stream itself. A zero value reconstructs to the same coefficient in every block, so the
// transform's row sums of rows that hold no coded value are worked out once per image, and
// a block that holds only its DC value gives the same pixels as every other block with that
// DC value.
#include "decoders/clementine.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/base.h"
#include "common/bytes.h"
#include "common/handles.h"
#include "common/public_call.h"
#include "common/report.h"
#include "decoders/detail/clementine_internal.h"
#include "decoders/detail/kernels.h"

namespace {

using vornex::kZigzagToNatural;

constexpr const char* kDecompProc = "decomp_clementine";
constexpr const char* kClmProc = "clmdcmp";

constexpr int kHeaderBytes = 368;
constexpr int kBandLines = 32;
constexpr int kBlockRowsPerBand = kBandLines / 8;
constexpr int kMinValue = -256;
constexpr int kMaxValue = 256;
constexpr int kValueCount = kMaxValue - kMinValue + 1;  // 513 table entries per position
constexpr int kDcValueCount = 12;
constexpr int kAcValueCount = 162;
// The longest block: a 16-bit code and 16 extra bits for each of its 64 coefficients.
constexpr std::int64_t kMaxBlockBytes = 64 * 4;

// Codes of up to kLookupBits bits are decoded by one look at the next kLookupBits bits, and
// so are AC codes together with their extra bits when both fit in them.
constexpr int kLookupBits = 11;

// Kept blocks: 16-bit words, at most this many (16 MiB), and no more than leave the coded
// data and the kept words within 24 MiB together. A block is one word with its DC value and
// the number of its non-zero AC values, then one word for each of those with its zigzag
// position; values are stored plus 256 in the low 10 bits.
constexpr std::int64_t kDefaultKeptWords = std::int64_t{8} << 20;
constexpr std::int64_t kKeptAndDataBytes = std::int64_t{24} << 20;
constexpr int kValueBits = 10;
// A window over the coded data of an image decoded a block row at a time.
constexpr std::int64_t kDefaultWindowBytes = std::int64_t{1} << 20;
constexpr std::uint16_t kValueMask = (1u << kValueBits) - 1;

// Decoder tables of one Huffman code (code lengths 1 to 16).
struct HuffTable {
  std::array<std::int32_t, 17> mincode{};
  std::array<std::int32_t, 17> maxcode{};  // -1 when a length has no codes
  std::array<std::int32_t, 17> valptr{};
  std::array<std::uint8_t, 256> values{};
  std::int32_t count = 0;
  // Entry b (the next kLookupBits bits, first bit most significant): the symbol and the
  // length of the code b begins with, or length 0 when that takes the bit-by-bit search
  // (a longer code, or one that names no value).
  struct Short {
    std::uint8_t symbol;
    std::uint8_t length;
  };
  std::array<Short, std::size_t{1} << kLookupBits> lookup{};
};

// Entry b of the AC lookup of whole coefficients: for a code with a value of 1 to 15 bits
// whose code and extra bits fit in b, the run of zeros before it, the value (extended,
// not yet clamped) and the bits taken; length 0 otherwise (the end of a block, 16 zeros,
// a coded zero, or a longer code).
struct WholeCoefficient {
  std::int16_t value;
  std::uint8_t run;
  std::uint8_t length;
};

// The tables of the image being decoded, set up by decomp_clementine for clmdcmp.
struct ImageTables {
  bool ready = false;
  std::array<float, 64> step{};  // by natural index
  HuffTable dc;
  HuffTable ac;
  std::array<WholeCoefficient, std::size_t{1} << kLookupBits> ac_whole{};
};

// Everything the decoder keeps between calls.
struct ClementineState {
  ImageTables tables;
  // How many words of decoded blocks the first pass may keep; tests lower it to make the
  // second pass decode part of the stream again.
  std::int64_t kept_words_limit = kDefaultKeptWords;
  // Bytes of a window over the coded data; tests lower it to make windows move often.
  std::int64_t window_bytes = kDefaultWindowBytes;
};
ClementineState g_state;

// The coded data of an image read from its file a window at a time (for an image decoded
// a block row at a time, whose coded data are not held whole): `size` bytes from byte
// `start` of a seekable file.
class CodedWindow {
 public:
  CodedWindow(std::FILE* file, long start, std::int64_t size)
      : file_(file), start_(start), size_(size), window_(g_state.window_bytes) {}

  // Loads the window from byte `at` of the coded data; the bytes it then holds (fewer than
  // asked for only at the end of the data, or where the file cannot be read).
  std::size_t load(std::int64_t at) {
    const std::int64_t want = std::min<std::int64_t>(window_, size_ - at);
    if (want <= 0 || std::fseek(file_, start_ + static_cast<long>(at), SEEK_SET) != 0) return 0;
    bytes_.resize(static_cast<std::size_t>(window_));
    return std::fread(bytes_.data(), 1, static_cast<std::size_t>(want), file_);
  }
  [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
  [[nodiscard]] std::int64_t size() const { return size_; }

 private:
  std::FILE* file_;
  long start_;
  std::int64_t size_;
  std::int64_t window_;
  std::vector<std::uint8_t> bytes_;
};

// Bits of the coded data, most significant bit of each byte first, held in a 64-bit word
// whose top bit is the next bit. Bits below the `held` ones are either zero or the
// following bytes of the data, so loading those bytes again changes nothing. The data are
// all in memory, or come through a window over the file.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit BitReader(CodedWindow* window) : window_(window) { reload(); }

  // A copy made earlier, brought back: its window is loaded again where it had got to.
  void reload() {
    if (window_ == nullptr) return;
    base_ += static_cast<std::int64_t>(next_);
    next_ = 0;
    size_ = window_->load(base_);
    data_ = window_->data();
  }

  // At least 32 bits held afterwards, unless the data ends first.
  void fill() {
    if (held_ >= 32) return;
    // The window moves on when its end is near; data in memory are there whole.
    if (size_ - next_ < 8 && window_ != nullptr &&
        base_ + static_cast<std::int64_t>(size_) < window_->size()) {
      reload();
    }
    if (size_ - next_ >= 8) {
      const std::uint8_t* p = data_ + next_;
      const std::uint64_t word = std::uint64_t{p[0]} << 56 | std::uint64_t{p[1]} << 48 |
                                 std::uint64_t{p[2]} << 40 | std::uint64_t{p[3]} << 32 |
                                 std::uint64_t{p[4]} << 24 | std::uint64_t{p[5]} << 16 |
                                 std::uint64_t{p[6]} << 8 | std::uint64_t{p[7]};
      bits_ |= word >> held_;
      const int whole = (63 - held_) >> 3;
      next_ += static_cast<std::size_t>(whole);
      held_ += 8 * whole;
      return;
    }
    while (held_ <= 56 && next_ < size_) {
      bits_ |= std::uint64_t{data_[next_++]} << (56 - held_);
      held_ += 8;
    }
  }
  [[nodiscard]] int held() const { return held_; }
  // The next n bits (1 to 16), zero-padded past the end of the data.
  [[nodiscard]] std::uint32_t peek(int n) const {
    return static_cast<std::uint32_t>(bits_ >> (64 - n));
  }
  void skip(int n) {
    bits_ <<= n;
    held_ -= n;
  }
  // n bits (1 to 16) as a number, first bit most significant; false when fewer are left.
  [[nodiscard]] bool take(int n, std::int32_t& out) {
    if (n > held_) return false;
    out = static_cast<std::int32_t>(peek(n));
    skip(n);
    return true;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t next_ = 0;  // the next byte not yet in bits_
  std::uint64_t bits_ = 0;
  int held_ = 0;
  CodedWindow* window_ = nullptr;
  std::int64_t base_ = 0;  // where data_ starts in the coded data, with a window
};

enum class TableFault { none, too_many_codes, code_space };

// Canonical codes from the counts of each length; the decoder's per-length limits.
[[nodiscard]] TableFault build_table(const std::uint8_t* counts16, const std::uint8_t* values,
                                     int value_count, HuffTable& table) {
  std::int64_t total = 0;
  for (int l = 0; l < 16; ++l) total += vornex::load_le16(counts16 + 2 * l);
  if (total > value_count) return TableFault::too_many_codes;
  std::int32_t code = 0;
  std::int32_t k = 0;
  for (int l = 1; l <= 16; ++l) {
    const std::int32_t n = vornex::load_le16(counts16 + 2 * (l - 1));
    if (n == 0) {
      table.maxcode[l] = -1;
    } else {
      table.valptr[l] = k;
      table.mincode[l] = code;
      code += n;
      k += n;
      if (code > (std::int32_t{1} << l)) return TableFault::code_space;
      table.maxcode[l] = code - 1;
    }
    code <<= 1;
  }
  table.count = k;
  for (int i = 0; i < k; ++i) table.values[i] = values[i];
  // The lookup follows the bit-by-bit search of decode_symbol for each short pattern.
  for (std::uint32_t b = 0; b < table.lookup.size(); ++b) {
    HuffTable::Short entry{0, 0};
    std::int32_t c = 0;
    for (int l = 1; l <= kLookupBits; ++l) {
      c = (c << 1) | static_cast<std::int32_t>((b >> (kLookupBits - l)) & 1u);
      if (table.maxcode[l] >= 0 && c <= table.maxcode[l]) {
        const std::int32_t index = table.valptr[l] + c - table.mincode[l];
        if (index >= 0 && index < table.count) {
          entry = {table.values[static_cast<std::size_t>(index)], static_cast<std::uint8_t>(l)};
        }
        break;
      }
    }
    table.lookup[b] = entry;
  }
  return TableFault::none;
}

// One symbol; false at the end of the data or for a code longer than 16 bits or one that
// names no value. The caller has filled the reader.
[[nodiscard]] inline bool decode_symbol(BitReader& in, const HuffTable& table,
                                        std::int32_t& symbol) {
  const HuffTable::Short e = table.lookup[in.peek(kLookupBits)];
  if (e.length != 0) {
    // A code that runs past the end of the data: read bit by bit, no shorter code matches.
    if (e.length > in.held()) return false;
    in.skip(e.length);
    symbol = e.symbol;
    return true;
  }
  std::int32_t code = 0;
  for (int l = 1; l <= 16; ++l) {
    if (l > in.held()) return false;
    code = (code << 1) | static_cast<std::int32_t>(in.peek(l) & 1u);
    if (table.maxcode[l] >= 0 && code <= table.maxcode[l]) {
      const std::int32_t index = table.valptr[l] + code - table.mincode[l];
      if (index < 0 || index >= table.count) return false;
      in.skip(l);
      symbol = table.values[static_cast<std::size_t>(index)];
      return true;
    }
  }
  return false;
}

[[nodiscard]] inline std::int32_t extend(std::int32_t v, int size) {
  return v < (std::int32_t{1} << (size - 1)) ? v - (std::int32_t{1} << size) + 1 : v;
}

[[nodiscard]] inline std::int32_t clamp_value(std::int64_t v) {
  if (v < kMinValue) return kMinValue;
  if (v > kMaxValue) return kMaxValue;
  return static_cast<std::int32_t>(v);
}

void build_whole_coefficients(const HuffTable& ac,
                              std::array<WholeCoefficient, std::size_t{1} << kLookupBits>& out) {
  for (std::uint32_t b = 0; b < out.size(); ++b) {
    const HuffTable::Short e = ac.lookup[b];
    const int size = e.symbol & 15;
    WholeCoefficient entry{0, 0, 0};
    if (e.length != 0 && size != 0 && e.length + size <= kLookupBits) {
      const std::uint32_t extra = (b >> (kLookupBits - e.length - size)) & ((1u << size) - 1);
      entry = {static_cast<std::int16_t>(extend(static_cast<std::int32_t>(extra), size)),
               static_cast<std::uint8_t>(e.symbol >> 4),
               static_cast<std::uint8_t>(e.length + size)};
    }
    out[b] = entry;
  }
}

[[nodiscard]] inline std::uint16_t pack(std::int32_t value, int high) {
  return static_cast<std::uint16_t>((value - kMinValue) | (high << kValueBits));
}

// Decodes one block into `words` (its kept form: at most 64 words) and gives the number of
// words. Quantised values are clamped to the tables' range. False when the data ends or is
// not decodable; the image ends there.
[[nodiscard]] inline bool decode_block_with(const ImageTables& tables, BitReader& in,
                                            std::int64_t& predictor, std::uint16_t* words,
                                            int& word_count) {
  in.fill();
  std::int32_t category = 0;
  if (!decode_symbol(in, tables.dc, category) || category > 16) return false;
  std::int32_t diff = 0;
  if (category > 0) {
    std::int32_t v = 0;
    if (!in.take(category, v)) return false;
    diff = extend(v, category);
  }
  predictor += diff;
  int n = 1;
  int k = 1;
  while (k < 64) {
    in.fill();
    const WholeCoefficient whole = tables.ac_whole[in.peek(kLookupBits)];
    if (whole.length != 0 && whole.length <= in.held()) {
      in.skip(whole.length);
      k += whole.run;
      if (k > 63) break;  // as below
      words[n++] = pack(clamp_value(whole.value), k);
      ++k;
      continue;
    }
    std::int32_t symbol = 0;
    if (!decode_symbol(in, tables.ac, symbol)) return false;
    const int run = symbol >> 4;
    const int size = symbol & 15;
    if (size == 0) {
      if (run == 15) {
        k += 16;
        continue;
      }
      if (run == 0) break;
      // A coded zero: the position is passed over.
      k += run + 1;
      continue;
    }
    std::int32_t v = 0;
    if (!in.take(size, v)) return false;
    k += run;
    if (k > 63) break;  // a run past the last position ends the block, its value unused
    // Never zero: a value of `size` bits extends to at least 1 in magnitude.
    words[n++] = pack(clamp_value(extend(v, size)), k);
    ++k;
  }
  words[0] = pack(clamp_value(predictor), n - 1);
  word_count = n;
  return true;
}

// The same with the reader in a local copy, which the compiler can keep in registers.
[[nodiscard]] bool decode_block(const ImageTables& tables, BitReader& in, std::int64_t& predictor,
                                std::uint16_t* words, int& word_count) {
  BitReader local = in;
  const bool ok = decode_block_with(tables, local, predictor, words, word_count);
  in = local;
  return ok;
}

// Where within its interval a quantised value most likely lay, from the counts of it and
// of its neighbours; every quantity is kept in single precision.
[[nodiscard]] float reconstruct(std::int32_t j, float s, std::int32_t n_count,
                                std::int32_t below_count, std::int32_t above_count) {
  const float fj = static_cast<float>(j);
  const float n = static_cast<float>(n_count);
  const float n_minus = static_cast<float>(below_count);
  const float n_plus = static_cast<float>(above_count);
  const float mid = fj * s;
  const float big_n = n;
  const float a = mid * big_n;
  const float lo_product = (fj - 0.5f) * s;
  const float hi_product = (fj + 0.5f) * s;
  const float lo = std::ceil(lo_product);
  const float hi = std::ceil(hi_product);
  const float u = lo / s - static_cast<float>(j - 1);
  const float dl = n * u + (1.0f - u) * n_minus;
  const float p = (fj * dl - (1.0f - u) * n_minus) * s;
  const float w = hi / s - fj;
  const float dh = n_plus * w + (1.0f - w) * n;
  const float q = (fj * dh + n_plus * w) * s;
  const float num = (mid - lo) * (p + a) + (hi - mid) * (q + a);
  const float den = (mid - lo) * (dl + big_n) + (hi - mid) * (dh + big_n);
  const float r = num / den / s;
  // Very fine steps can make the interval weights cancel; the value itself is then kept.
  if (!std::isfinite(r)) return fj;
  return r;
}

// How many bytes of coded data are read from the current position: to the end of the
// file (`remaining`, or -1 when its size is not known), at most `limit` bytes (more could
// never be decoded) and at most the largest block.
std::int64_t coded_bytes(std::FILE* file, std::int64_t limit, std::int64_t& remaining) {
  remaining = -1;
  struct stat st {};
  const long here = std::ftell(file);
  if (here >= 0 && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
    remaining = st.st_size > here ? static_cast<std::int64_t>(st.st_size) - here : 0;
  }
  std::int64_t want = remaining >= 0 && remaining < limit ? remaining : limit;
  if (want > INT32_MAX) want = INT32_MAX;
  return want;
}

// The coded data from the current position (coded_bytes of them) into memory. False when
// the read comes short.
[[nodiscard]] bool read_rest(std::FILE* file, std::int64_t limit,
                             vornex::RyOwned<std::uint8_t>& data, std::int64_t& size) {
  size = 0;
  std::int64_t remaining = -1;
  const std::int64_t want = coded_bytes(file, limit, remaining);
  if (want <= 0) return remaining == 0 || want == 0;
  if (remaining < 0) {
    // Without a known file size the data is gathered in pieces, up to the limit.
    std::vector<std::uint8_t> gathered;
    std::uint8_t piece[65536];
    while (static_cast<std::int64_t>(gathered.size()) < want) {
      const std::size_t ask = static_cast<std::size_t>(
          std::min<std::int64_t>(sizeof piece, want - static_cast<std::int64_t>(gathered.size())));
      const std::size_t got = std::fread(piece, 1, ask, file);
      gathered.insert(gathered.end(), piece, piece + got);
      if (got < ask) break;
    }
    if (std::ferror(file) != 0 && gathered.empty()) return false;
    size = static_cast<std::int64_t>(gathered.size());
    if (size == 0) return true;
    data.reset(static_cast<std::uint8_t*>(RyMalloc(size)));
    if (!data)
      vornex::die_reported(vornex::format("%s: RyMalloc failed! Out of memory!", kClmProc));
    std::memcpy(data.get(), gathered.data(), gathered.size());
    return true;
  }
  data.reset(static_cast<std::uint8_t*>(RyMalloc(want)));
  if (!data) vornex::die_reported(vornex::format("%s: RyMalloc failed! Out of memory!", kClmProc));
  const std::size_t got = std::fread(data.get(), 1, static_cast<std::size_t>(want), file);
  size = static_cast<std::int64_t>(got);
  return static_cast<std::int64_t>(got) == want;
}

// Second-pass work of one image: the coefficients of every kept value, the row sums of
// rows that hold no coded value, and the pixels of DC-only blocks met so far.
class BlockRenderer {
 public:
  // `coefficient` holds r(i, j) x step(k) for zigzag position i, value j at
  // i * kValueCount + (j - kMinValue).
  explicit BlockRenderer(const float* coefficient)
      : coefficient_(coefficient), idct_block_(vornex::kernels::idct_block_form()) {
    for (int i = 0; i < 64; ++i) base_[kZigzagToNatural[i]] = value_coefficient(i, 0);
    for (int v = 0; v < 8; ++v) vornex::kernels::idct_row_sums(base_ + 8 * v, base_rows_[v]);
    dc_done_.fill(false);
  }

  // The pixels of one kept block: `width` (1 to 8) of each of its 8 rows, row y at
  // out + y x stride.
  void render(const std::uint16_t* words, std::uint8_t* out, std::ptrdiff_t stride,
              std::size_t width) {
    const int ac_count = words[0] >> kValueBits;
    const int dc_index = words[0] & kValueMask;
    const std::uint8_t* pixels = nullptr;
    if (ac_count == 0) {
      std::uint8_t* cached = dc_pixels_[static_cast<std::size_t>(dc_index)].data();
      if (!dc_done_[static_cast<std::size_t>(dc_index)]) {
        transform(words, 0, cached, 8);
        dc_done_[static_cast<std::size_t>(dc_index)] = true;
      }
      pixels = cached;
    } else if (width == 8) {
      transform(words, ac_count, out, stride);
      return;
    } else {
      transform(words, ac_count, partial_, 8);
      pixels = partial_;
    }
    if (width == 8) {
      for (int y = 0; y < 8; ++y) std::memcpy(out + stride * y, pixels + 8 * y, 8);
    } else {
      for (int y = 0; y < 8; ++y) std::memcpy(out + stride * y, pixels + 8 * y, width);
    }
  }

 private:
  [[nodiscard]] float value_coefficient(int i, std::int32_t j) const {
    return coefficient_[i * kValueCount + (j - kMinValue)];
  }

  void transform(const std::uint16_t* words, int ac_count, std::uint8_t* out,
                 std::ptrdiff_t stride) {
    alignas(32) float f[64];
    std::memcpy(f, base_, sizeof f);
    f[0] = coefficient_[words[0] & kValueMask];
    unsigned changed = 1;  // rows holding a coded value
    for (int n = 1; n <= ac_count; ++n) {
      const int i = words[n] >> kValueBits;
      const int k = kZigzagToNatural[i];
      f[k] = coefficient_[i * kValueCount + (words[n] & kValueMask)];
      changed |= 1u << (k >> 3);
    }
    idct_block_(f, changed, base_rows_, out, stride);
  }

  const float* coefficient_;
  const vornex::kernels::IdctBlockForm idct_block_;
  alignas(32) float base_[64];  // every value zero, natural order
  vornex::kernels::IdctRowSums base_rows_[8];
  std::array<std::array<std::uint8_t, 64>, kValueCount> dc_pixels_;
  std::array<bool, kValueCount> dc_done_;
  std::uint8_t partial_[64];  // a block that the line's end cuts
};

}  // namespace

namespace vornex {

void reset_clementine_state() { g_state = ClementineState{}; }

void set_clementine_kept_words_limit(std::int64_t words) {
  g_state.kept_words_limit = words < 0 ? kDefaultKeptWords : words;
}

std::int64_t clementine_kept_words_limit() { return g_state.kept_words_limit; }

void set_clementine_window_bytes(std::int64_t bytes) {
  // A window holds at least the eight bytes that fill() takes at once.
  g_state.window_bytes = bytes <= 0 ? kDefaultWindowBytes : std::max<std::int64_t>(bytes, 8);
}

}  // namespace vornex

namespace {

// Reads the header of tables into g_state.tables. False after the message when the
// image stays black.
bool read_tables(std::FILE* file) {
  std::array<std::uint8_t, kHeaderBytes> header{};
  const std::size_t got = std::fread(header.data(), 1, header.size(), file);
  if (got != header.size()) {
    vornex::report("%s: couldn't read the %d-byte header of tables; the image stays black.",
                   kDecompProc, kHeaderBytes);
    return false;
  }
  const std::uint32_t scalef = vornex::load_le16(header.data());
  for (int k = 0; k < 64; ++k) {
    const std::uint32_t entry = vornex::load_le16(header.data() + 2 + 2 * k) & 0xFFu;
    const double x = static_cast<double>(scalef) * static_cast<double>(entry) / 64.0 + 0.5;
    std::int32_t q = static_cast<std::int32_t>(std::floor(static_cast<float>(x)));
    if (q < 1) q = 1;  // a zero quantiser would give an infinite step
    g_state.tables.step[static_cast<std::size_t>(k)] = static_cast<float>(4096.0 / q);
  }
  const TableFault dc =
      build_table(header.data() + 130, header.data() + 162, kDcValueCount, g_state.tables.dc);
  const TableFault ac =
      build_table(header.data() + 174, header.data() + 206, kAcValueCount, g_state.tables.ac);
  if (dc != TableFault::none || ac != TableFault::none) {
    const char* which = dc != TableFault::none ? "DC" : "AC";
    const TableFault fault = dc != TableFault::none ? dc : ac;
    if (fault == TableFault::too_many_codes) {
      vornex::report(
          "%s: the %s code counts name more codes than the table has values; the "
          "image stays black.",
          kDecompProc, which);
    } else {
      vornex::report("%s: the %s code counts overflow the code space; the image stays black.",
                     kDecompProc, which);
    }
    return false;
  }
  build_whole_coefficients(g_state.tables.ac, g_state.tables.ac_whole);
  return true;
}

// The tables are ready for the one image, and no longer once its decoding has started or
// been given up.
struct TablesInUse {
  TablesInUse() { g_state.tables.ready = true; }
  ~TablesInUse() { g_state.tables.ready = false; }
  TablesInUse(const TablesInUse&) = delete;
  TablesInUse& operator=(const TablesInUse&) = delete;
};

int decode_image(unsigned char* block, std::int32_t lines, std::int32_t line_samples,
                 std::FILE* file) {
  if (block == nullptr) {
    g_state.tables = ImageTables{};
    return 0;
  }
  vornex::decoders::ClementineRows rows;
  if (rows.start(file, lines, line_samples)) {
    const std::size_t row_bytes = std::size_t{8} * static_cast<std::size_t>(line_samples);
    for (std::size_t r = 0; rows.next_row(block + r * row_bytes); ++r) {
    }
  }
  return 0;
}

}  // namespace

int vornex::decoders::decomp_clementine(unsigned char* block, std::int32_t lines,
                                        std::int32_t line_samples, std::FILE* file) {
  return vornex::public_call("decomp_clementine", 1,
                             [&] { return decode_image(block, lines, line_samples, file); });
}

// The coded data of one image after its header, its first pass made, and where the
// second pass has got to.
struct vornex::decoders::ClementineRows::Work {
  ImageTables tables;
  std::int32_t line_samples = 0;
  std::int64_t bands = 0;
  std::int64_t blocks_across = 0;
  std::int64_t blocks_per_band = 0;
  vornex::RyOwned<std::uint8_t> data;
  std::unique_ptr<CodedWindow> window;
  vornex::RyOwned<float> coefficient;
  std::unique_ptr<std::uint16_t[]> kept;
  std::int64_t decoded = 0;      // blocks the first pass decoded
  std::int64_t kept_blocks = 0;  // of which kept
  BitReader in{nullptr, 0};
  BitReader resume{nullptr, 0};
  std::int64_t resume_predictor = 0;
  std::unique_ptr<BlockRenderer> renderer;
  // The second pass: the next block row, block and kept words, and the predictor.
  std::int64_t row = 0;
  std::int64_t index = 0;
  const std::uint16_t* next_kept = nullptr;
  std::int64_t predictor = 0;
  bool over = false;
};

vornex::decoders::ClementineRows::ClementineRows() = default;
vornex::decoders::ClementineRows::~ClementineRows() = default;

bool vornex::decoders::ClementineRows::start(std::FILE* file, std::int32_t lines,
                                             std::int32_t line_samples, bool windowed) {
  work_.reset();
  g_state.tables = ImageTables{};
  if (file == nullptr || lines <= 0 || line_samples <= 0) return false;
  if (!read_tables(file)) return false;
  const TablesInUse in_use;
  return start_coded(file, lines, line_samples, windowed);
}

bool vornex::decoders::ClementineRows::start_coded(std::FILE* file, std::int32_t lines,
                                                   std::int32_t line_samples, bool windowed) {
  work_.reset();
  if (!g_state.tables.ready || file == nullptr || lines <= 0 || line_samples <= 0) {
    return false;
  }
  const std::int64_t bands = lines / kBandLines;
  const std::int64_t blocks_across = (std::int64_t{line_samples} + 7) / 8;
  const std::int64_t blocks_per_band = kBlockRowsPerBand * blocks_across;
  const std::int64_t limit = bands * blocks_per_band * kMaxBlockBytes;

  using vornex::die_reported;
  using vornex::format;
  using vornex::RyOwned;
  auto work = std::make_unique<Work>();
  work->tables = g_state.tables;
  work->line_samples = line_samples;
  work->bands = bands;
  work->blocks_across = blocks_across;
  work->blocks_per_band = blocks_per_band;
  RyOwned<std::uint8_t>& data = work->data;
  std::int64_t data_size = 0;
  std::int64_t remaining = -1;
  const long here = windowed ? std::ftell(file) : -1;
  const std::int64_t window_bytes = windowed ? coded_bytes(file, limit, remaining) : 0;
  if (here >= 0 && remaining >= 0 && window_bytes > 0) {
    // The bytes that read_rest would read, read as they are decoded.
    work->window = std::make_unique<CodedWindow>(file, here, window_bytes);
    data_size = window_bytes;
  } else if (!read_rest(file, limit, data, data_size)) {
    std::fputs("Error reading data string.\n", stderr);
    return false;
  }
  if (bands == 0 || data_size == 0) return false;

  RyOwned<std::int32_t> counts(
      static_cast<std::int32_t*>(RyMalloc(64 * kValueCount * sizeof(std::int32_t))));
  if (!counts) die_reported(format("%s: RyMalloc failed!  Out of memory!", kClmProc));
  RyOwned<float>& coefficient = work->coefficient;
  coefficient.reset(static_cast<float*>(RyMalloc(64 * kValueCount * sizeof(float))));
  if (!coefficient) die_reported(format("%s: RyMalloc failed! Out of memory!", kClmProc));
  for (int i = 0; i < 64 * kValueCount; ++i) {
    counts.get()[i] = 0;
    coefficient.get()[i] = 0.0f;
  }
  auto count_at = [&](int i, std::int32_t j) -> std::int32_t& {
    return counts.get()[i * kValueCount + (j - kMinValue)];
  };

  // Room for the kept blocks: no block takes more words than it has bits (a block has at
  // least two codes, a non-zero value at least a code and one extra bit), the coded data
  // and the kept words stay within kKeptAndDataBytes, and pages never written to cost
  // nothing.
  const std::int64_t total_blocks = bands * blocks_per_band;
  const std::int64_t kept_room =
      std::min({g_state.kept_words_limit, data_size * 8, total_blocks * 64,
                std::max<std::int64_t>(0, (kKeptAndDataBytes - data_size) / 2)});
  std::unique_ptr<std::uint16_t[]>& kept = work->kept;
  kept.reset(kept_room > 0 ? new (std::nothrow) std::uint16_t[static_cast<std::size_t>(kept_room)]
                           : nullptr);
  const std::int64_t kept_capacity = kept ? kept_room : 0;

  const ImageTables& tables = work->tables;
  BitReader in = work->window ? BitReader(work->window.get())
                              : BitReader(data.get(), static_cast<std::size_t>(data_size));

  // First pass: how often each quantised value occurs at each position. The blocks are
  // kept while there is room; the reader and predictor where keeping stopped let the
  // second pass go on from there.
  std::int64_t decoded = 0;       // blocks decoded
  std::int64_t kept_blocks = -1;  // blocks kept, once keeping has stopped
  std::int64_t kept_used = 0;     // words kept
  BitReader resume = in;
  std::int64_t resume_predictor = 0;
  std::array<std::int64_t, 64> nonzero{};  // blocks with a non-zero value at each position
  std::uint16_t scratch[64];
  bool more = true;
  for (std::int64_t band = 0; band < bands && more; ++band) {
    std::int64_t predictor = 0;
    for (std::int64_t b = 0; b < blocks_per_band; ++b) {
      if (kept_blocks < 0 && kept_capacity - kept_used < 64) {
        kept_blocks = decoded;
        resume = in;
        resume_predictor = predictor;
      }
      std::uint16_t* words = kept_blocks < 0 ? kept.get() + kept_used : scratch;
      int word_count = 0;
      if (!decode_block(tables, in, predictor, words, word_count)) {
        more = false;
        break;
      }
      ++decoded;
      if (kept_blocks < 0) kept_used += word_count;
      std::int32_t& dc_count = counts.get()[words[0] & kValueMask];
      if (dc_count < INT32_MAX) ++dc_count;
      for (int n = 1; n < word_count; ++n) {
        const int i = words[n] >> kValueBits;
        std::int32_t& c = counts.get()[i * kValueCount + (words[n] & kValueMask)];
        if (c < INT32_MAX) ++c;
        ++nonzero[static_cast<std::size_t>(i)];
      }
    }
  }
  if (kept_blocks < 0) kept_blocks = decoded;
  for (int i = 1; i < 64; ++i) {
    count_at(i, 0) = static_cast<std::int32_t>(
        std::min<std::int64_t>(INT32_MAX, decoded - nonzero[static_cast<std::size_t>(i)]));
  }

  for (int i = 0; i < 64; ++i) {
    const float s = tables.step[kZigzagToNatural[i]];
    float* c = coefficient.get() + i * kValueCount - kMinValue;  // c[j] for j in -256..256
    for (std::int32_t j = kMinValue; j <= kMaxValue; ++j) {
      float r = static_cast<float>(j);
      if (j != kMinValue && j != kMaxValue) {
        const std::int32_t n = count_at(i, j);
        if (n >= 1) r = reconstruct(j, s, n, count_at(i, j - 1), count_at(i, j + 1));
      }
      c[j] = r * s;
    }
  }

  // The second pass goes through the same blocks again, a block row at a time.
  work->decoded = decoded;
  work->kept_blocks = kept_blocks;
  work->in = in;
  work->resume = resume;
  work->resume_predictor = resume_predictor;
  work->renderer = std::make_unique<BlockRenderer>(coefficient.get());
  work->next_kept = kept.get();
  work_ = std::move(work);
  return true;
}

bool vornex::decoders::ClementineRows::next_row(unsigned char* out) {
  if (!work_ || work_->over) return false;
  Work& w = *work_;
  const std::int64_t band = w.row / kBlockRowsPerBand;
  if (band >= w.bands || w.index >= w.decoded) {
    w.over = true;
    return false;
  }
  if (w.row % kBlockRowsPerBand == 0) w.predictor = 0;
  ++w.row;
  // The blocks reconstructed, transformed and stored.
  std::uint16_t scratch[64];
  for (std::int64_t left = 0; left < w.line_samples && w.index < w.decoded; left += 8, ++w.index) {
    const std::uint16_t* words = nullptr;
    if (w.index < w.kept_blocks) {
      words = w.next_kept;
      w.next_kept += 1 + (words[0] >> kValueBits);
    } else {
      if (w.index == w.kept_blocks) {
        w.in = w.resume;
        w.in.reload();
        w.predictor = w.resume_predictor;
      }
      int word_count = 0;
      if (!decode_block(w.tables, w.in, w.predictor, scratch, word_count)) {
        w.over = true;
        break;
      }
      words = scratch;
    }
    const std::size_t width =
        static_cast<std::size_t>(std::min<std::int64_t>(8, w.line_samples - left));
    w.renderer->render(words, out + left, w.line_samples, width);
  }
  return true;
}

std::int64_t vornex::decoders::ClementineRows::block_rows(std::int32_t lines) {
  return lines > 0 ? std::int64_t{lines} / kBandLines * kBlockRowsPerBand : 0;
}

void vornex::decoders::clmdcmp(std::FILE* file, unsigned char* block, std::int32_t lines,
                               std::int32_t line_samples) {
  if (block == nullptr) return;
  ClementineRows rows;
  if (!rows.start_coded(file, lines, line_samples)) return;
  const std::size_t row_bytes = std::size_t{8} * static_cast<std::size_t>(line_samples);
  for (std::size_t r = 0; rows.next_row(block + r * row_bytes); ++r) {
  }
}
