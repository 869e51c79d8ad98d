// Clementine decoder: the header of tables, two Huffman passes over the 8 x 8 blocks
// (counting, then reconstructing each coefficient from the counts), the inverse cosine
// transform and the storing of 32-line bands.
#include "decoders/clementine.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "access/ry.h"
#include "common/bytes.h"
#include "common/handles.h"
#include "common/report.h"
#include "decoders/detail/clementine_internal.h"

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

// Codes of up to kLookupBits bits are decoded by one look at the next kLookupBits bits.
constexpr int kLookupBits = 9;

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

// The tables of the image being decoded, set up by decomp_clementine for clmdcmp.
struct ClementineState {
  bool ready = false;
  std::array<float, 64> step{};  // by natural index
  HuffTable dc;
  HuffTable ac;
};
ClementineState g_state;
// Short codes and extra bits are taken several bits at a time; tests turn this off to
// compare with the bit-by-bit reading.
bool g_whole_codes = true;

// Bits of the coded data, most significant bit of each byte first.
class ByteStream {
 public:
  explicit ByteStream(std::span<const std::uint8_t> data)
      : data_(data), total_(static_cast<std::uint64_t>(data.size()) * 8) {}
  [[nodiscard]] bool bit(std::int32_t& out) {
    if (pos_ >= total_) return false;
    out = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return true;
  }
  // n from 1 to 16.
  [[nodiscard]] bool bits(int n, std::int32_t& out) {
    if (g_whole_codes && pos_ + 24 <= total_) {
      out = static_cast<std::int32_t>((window() >> (24 - n)) & ((1u << n) - 1));
      pos_ += static_cast<std::uint64_t>(n);
      return true;
    }
    out = 0;
    for (int i = 0; i < n; ++i) {
      std::int32_t b = 0;
      if (!bit(b)) return false;
      out = (out << 1) | b;
    }
    return true;
  }
  // The next 24 bits, the first of them in bit 23; at least 24 bits must remain.
  [[nodiscard]] std::uint32_t window() const {
    const std::size_t at = static_cast<std::size_t>(pos_ >> 3);
    const std::uint32_t w = std::uint32_t{data_[at]} << 24 | std::uint32_t{data_[at + 1]} << 16 |
                            std::uint32_t{data_[at + 2]} << 8 |
                            (at + 3 < data_.size() ? std::uint32_t{data_[at + 3]} : 0u);
    return (w << (pos_ & 7)) >> 8;
  }
  [[nodiscard]] bool has(std::uint64_t n) const { return pos_ + n <= total_; }
  void skip(int n) { pos_ += static_cast<std::uint64_t>(n); }
  void rewind() { pos_ = 0; }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t total_;
  std::uint64_t pos_ = 0;  // bits taken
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

// One symbol; false at the end of the data or for a code longer than 16 bits.
[[nodiscard]] bool decode_symbol(ByteStream& in, const HuffTable& table, std::int32_t& symbol) {
  if (g_whole_codes && in.has(24)) {
    const HuffTable::Short e = table.lookup[in.window() >> (24 - kLookupBits)];
    if (e.length != 0) {
      in.skip(e.length);
      symbol = e.symbol;
      return true;
    }
  }
  std::int32_t code = 0;
  for (int l = 1; l <= 16; ++l) {
    std::int32_t b = 0;
    if (!in.bit(b)) return false;
    code = (code << 1) | b;
    if (table.maxcode[l] >= 0 && code <= table.maxcode[l]) {
      const std::int32_t index = table.valptr[l] + code - table.mincode[l];
      if (index < 0 || index >= table.count) return false;
      symbol = table.values[static_cast<std::size_t>(index)];
      return true;
    }
  }
  return false;
}

[[nodiscard]] std::int32_t extend(std::int32_t v, int size) {
  return v < (std::int32_t{1} << (size - 1)) ? v - (std::int32_t{1} << size) + 1 : v;
}

[[nodiscard]] std::int32_t clamp_value(std::int64_t v) {
  if (v < kMinValue) return kMinValue;
  if (v > kMaxValue) return kMaxValue;
  return static_cast<std::int32_t>(v);
}

// Decodes one block into its quantised values in zigzag order, each clamped to the
// tables' range. False when the data ends or is not decodable; the image ends there.
[[nodiscard]] bool decode_block(ByteStream& in, std::int64_t& predictor,
                                std::array<std::int32_t, 64>& zz) {
  std::int32_t category = 0;
  if (!decode_symbol(in, g_state.dc, category) || category > 16) return false;
  std::int32_t diff = 0;
  if (category > 0) {
    std::int32_t v = 0;
    if (!in.bits(category, v)) return false;
    diff = extend(v, category);
  }
  predictor += diff;
  zz.fill(0);
  zz[0] = clamp_value(predictor);
  int k = 1;
  while (k < 64) {
    std::int32_t symbol = 0;
    if (!decode_symbol(in, g_state.ac, symbol)) return false;
    const int run = symbol >> 4;
    const int size = symbol & 15;
    if (size == 0 && run == 15) {
      k += 16;
      continue;
    }
    if (size == 0 && run == 0) break;
    std::int32_t value = 0;
    if (size > 0) {
      std::int32_t v = 0;
      if (!in.bits(size, v)) return false;
      value = extend(v, size);
    }
    k += run;
    if (k > 63) break;  // a run past the last position ends the block, its value unused
    zz[static_cast<std::size_t>(k)] = clamp_value(value);
    ++k;
  }
  return true;
}

// Basis of the inverse transform: alpha(u) cos((2x + 1) u pi / 16), by [u][x].
struct IdctBasis {
  std::array<std::array<float, 8>, 8> c{};
  IdctBasis() {
    const double pi = std::acos(-1.0);
    for (int u = 0; u < 8; ++u) {
      const double alpha = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
      for (int x = 0; x < 8; ++x) {
        c[u][x] = static_cast<float>(alpha * std::cos((2 * x + 1) * u * pi / 16.0));
      }
    }
  }
};

[[nodiscard]] std::uint8_t to_pixel(float o) {
  const float shifted = o + 128.0f;
  const double rounded = std::floor(static_cast<double>(shifted) + 0.5);
  if (!(rounded > 0.0)) return 0;  // also catches a value that is not a number
  if (rounded > 255.0) return 255;
  return static_cast<std::uint8_t>(rounded);
}

#if defined(__SSE2__)
// The same transform four columns at a time: every lane does the very operations of the
// one-column loops below, in their order, so the pixels are the same. The rounding to a
// pixel is done in single precision: o + 128 + 0.5 is exact for |o + 128| below 2^22, and
// beyond that both forms give 0 or 255. A row of zero coefficients is passed over: its
// sums are +0 (a sum that starts at +0 never becomes -0), and adding +0 or -0 to a sum
// leaves it as it is.
void inverse_transform(const std::array<float, 64>& f, const IdctBasis& basis,
                       std::array<std::uint8_t, 64>& out) {
  alignas(16) float rows[8][8];  // [v][x]
  int used_rows[8];
  int used = 0;
  for (int v = 0; v < 8; ++v) {
    bool zero = true;
    for (int u = 0; u < 8 && zero; ++u) zero = f[static_cast<std::size_t>(8 * v + u)] == 0.0f;
    if (zero) continue;
    used_rows[used++] = v;
    for (int half = 0; half < 8; half += 4) {
      __m128 sum = _mm_setzero_ps();
      for (int u = 0; u < 8; ++u) {
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(&basis.c[u][half]),
                                         _mm_set1_ps(f[static_cast<std::size_t>(8 * v + u)])));
      }
      _mm_store_ps(&rows[v][half], sum);
    }
  }
  const __m128 quarter = _mm_set1_ps(0.25f);
  const __m128 offset = _mm_set1_ps(128.0f);
  const __m128 half_step = _mm_set1_ps(0.5f);
  const __m128 top = _mm_set1_ps(255.0f);
  for (int y = 0; y < 8; ++y) {
    __m128i quads[2];
    for (int half = 0; half < 8; half += 4) {
      __m128 sum = _mm_setzero_ps();
      for (int k = 0; k < used; ++k) {
        const int v = used_rows[k];
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(basis.c[v][y]), _mm_load_ps(&rows[v][half])));
      }
      const __m128 shifted = _mm_add_ps(_mm_mul_ps(quarter, sum), offset);
      // max(x, 0) gives 0 for a NaN as well.
      const __m128 clamped =
          _mm_min_ps(_mm_max_ps(_mm_add_ps(shifted, half_step), _mm_setzero_ps()), top);
      quads[half / 4] = _mm_cvttps_epi32(clamped);
    }
    const __m128i words = _mm_packs_epi32(quads[0], quads[1]);
    const __m128i bytes = _mm_packus_epi16(words, words);
    alignas(16) std::uint8_t line[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(line), bytes);
    std::memcpy(out.data() + 8 * y, line, 8);
  }
}
#endif

// One column at a time: the reference form.
void inverse_transform_columns(const std::array<float, 64>& f, const IdctBasis& basis,
                               std::array<std::uint8_t, 64>& out) {
  std::array<std::array<float, 8>, 8> rows{};  // [v][x]
  for (int v = 0; v < 8; ++v) {
    for (int x = 0; x < 8; ++x) {
      float sum = 0.0f;
      for (int u = 0; u < 8; ++u) sum += basis.c[u][x] * f[static_cast<std::size_t>(8 * v + u)];
      rows[v][x] = sum;
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      float sum = 0.0f;
      for (int v = 0; v < 8; ++v) sum += basis.c[v][y] * rows[v][x];
      out[static_cast<std::size_t>(8 * y + x)] = to_pixel(0.25f * sum);
    }
  }
}

#if !defined(__SSE2__)
void inverse_transform(const std::array<float, 64>& f, const IdctBasis& basis,
                       std::array<std::uint8_t, 64>& out) {
  inverse_transform_columns(f, basis, out);
}
#endif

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

// The coded data from the current position to the end of the file, at most `limit` bytes
// (more could never be decoded). False when the read comes short.
[[nodiscard]] bool read_rest(std::FILE* file, std::int64_t limit,
                             vornex::RyOwned<std::uint8_t>& data, std::int64_t& size) {
  size = 0;
  std::int64_t remaining = -1;
  struct stat st {};
  const long here = std::ftell(file);
  if (here >= 0 && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
    remaining = st.st_size > here ? static_cast<std::int64_t>(st.st_size) - here : 0;
  }
  std::int64_t want = remaining >= 0 && remaining < limit ? remaining : limit;
  if (want > INT32_MAX) want = INT32_MAX;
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
    data.reset(static_cast<std::uint8_t*>(RyMalloc(static_cast<std::int32_t>(size))));
    if (!data)
      vornex::die_reported(vornex::format("%s: RyMalloc failed! Out of memory!", kClmProc));
    std::memcpy(data.get(), gathered.data(), gathered.size());
    return true;
  }
  data.reset(static_cast<std::uint8_t*>(RyMalloc(static_cast<std::int32_t>(want))));
  if (!data) vornex::die_reported(vornex::format("%s: RyMalloc failed! Out of memory!", kClmProc));
  const std::size_t got = std::fread(data.get(), 1, static_cast<std::size_t>(want), file);
  size = static_cast<std::int64_t>(got);
  return static_cast<std::int64_t>(got) == want;
}

}  // namespace

namespace vornex {

void reset_clementine_state() { g_state = ClementineState{}; }

void set_clementine_whole_codes(bool on) { g_whole_codes = on; }

void clementine_inverse_transform(const std::array<float, 64>& f,
                                  std::array<std::uint8_t, 64>& out, bool reference_form) {
  static const IdctBasis basis;
  if (reference_form) {
    inverse_transform_columns(f, basis, out);
  } else {
    inverse_transform(f, basis, out);
  }
}

}  // namespace vornex

int decomp_clementine(unsigned char* block, std::int32_t lines, std::int32_t line_samples,
                      std::FILE* file) {
  g_state = ClementineState{};
  if (block == nullptr || file == nullptr || lines <= 0 || line_samples <= 0) return 0;
  std::array<std::uint8_t, kHeaderBytes> header{};
  const std::size_t got = std::fread(header.data(), 1, header.size(), file);
  if (got != header.size()) {
    vornex::report("%s: couldn't read the %d-byte header of tables; the image stays black.",
                   kDecompProc, kHeaderBytes);
    return 0;
  }
  const std::uint32_t scalef = vornex::load_le16(header.data());
  for (int k = 0; k < 64; ++k) {
    const std::uint32_t entry = vornex::load_le16(header.data() + 2 + 2 * k) & 0xFFu;
    const double x = static_cast<double>(scalef) * static_cast<double>(entry) / 64.0 + 0.5;
    std::int32_t q = static_cast<std::int32_t>(std::floor(static_cast<float>(x)));
    if (q < 1) q = 1;  // a zero quantiser would give an infinite step
    g_state.step[static_cast<std::size_t>(k)] = static_cast<float>(4096.0 / q);
  }
  const TableFault dc =
      build_table(header.data() + 130, header.data() + 162, kDcValueCount, g_state.dc);
  const TableFault ac =
      build_table(header.data() + 174, header.data() + 206, kAcValueCount, g_state.ac);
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
    return 0;
  }
  g_state.ready = true;
  clmdcmp(file, block, lines, line_samples);
  g_state.ready = false;
  return 0;
}

void clmdcmp(std::FILE* file, unsigned char* block, std::int32_t lines, std::int32_t line_samples) {
  if (!g_state.ready || file == nullptr || block == nullptr || lines <= 0 || line_samples <= 0) {
    return;
  }
  const std::int64_t bands = lines / kBandLines;
  const std::int64_t blocks_across = (std::int64_t{line_samples} + 7) / 8;
  const std::int64_t blocks_per_band = kBlockRowsPerBand * blocks_across;
  const std::int64_t limit = bands * blocks_per_band * kMaxBlockBytes;

  using vornex::die_reported;
  using vornex::format;
  using vornex::RyOwned;
  RyOwned<std::uint8_t> data;
  std::int64_t data_size = 0;
  if (!read_rest(file, limit, data, data_size)) {
    std::fputs("Error reading data string.\n", stderr);
    return;
  }
  if (bands == 0 || data_size == 0) return;

  RyOwned<std::int32_t> counts(
      static_cast<std::int32_t*>(RyMalloc(64 * kValueCount * sizeof(std::int32_t))));
  if (!counts) die_reported(format("%s: RyMalloc failed!  Out of memory!", kClmProc));
  RyOwned<float> recon(static_cast<float*>(RyMalloc(64 * kValueCount * sizeof(float))));
  if (!recon) die_reported(format("%s: RyMalloc failed! Out of memory!", kClmProc));
  for (int i = 0; i < 64 * kValueCount; ++i) {
    counts.get()[i] = 0;
    recon.get()[i] = 0.0f;
  }
  auto count_at = [&](int i, std::int32_t j) -> std::int32_t& {
    return counts.get()[i * kValueCount + (j - kMinValue)];
  };

  ByteStream in(std::span<const std::uint8_t>(data.get(), static_cast<std::size_t>(data_size)));
  std::array<std::int32_t, 64> zz{};

  // First pass: how often each quantised value occurs at each position.
  bool more = true;
  for (std::int64_t band = 0; band < bands && more; ++band) {
    std::int64_t predictor = 0;
    for (std::int64_t b = 0; b < blocks_per_band; ++b) {
      if (!decode_block(in, predictor, zz)) {
        more = false;
        break;
      }
      for (int i = 0; i < 64; ++i) {
        std::int32_t& c = count_at(i, zz[static_cast<std::size_t>(i)]);
        if (c < INT32_MAX) ++c;
      }
    }
  }

  for (int i = 0; i < 64; ++i) {
    const float s = g_state.step[kZigzagToNatural[i]];
    float* r = recon.get() + i * kValueCount - kMinValue;  // r[j] for j in -256..256
    r[kMinValue] = static_cast<float>(kMinValue);
    r[kMaxValue] = static_cast<float>(kMaxValue);
    for (std::int32_t j = kMinValue + 1; j < kMaxValue; ++j) {
      const std::int32_t n = count_at(i, j);
      r[j] = n < 1 ? static_cast<float>(j)
                   : reconstruct(j, s, n, count_at(i, j - 1), count_at(i, j + 1));
    }
  }

  // Second pass: the same blocks, reconstructed, transformed and stored.
  in.rewind();
  static const IdctBasis basis;
  std::array<float, 64> f{};
  std::array<std::uint8_t, 64> pixels{};
  for (std::int64_t band = 0; band < bands; ++band) {
    std::int64_t predictor = 0;
    const std::int64_t band_top = band * kBandLines;
    for (std::int64_t b = 0; b < blocks_per_band; ++b) {
      if (!decode_block(in, predictor, zz)) return;
      for (int i = 0; i < 64; ++i) {
        const int k = kZigzagToNatural[i];
        const float r =
            recon.get()[i * kValueCount + (zz[static_cast<std::size_t>(i)] - kMinValue)];
        f[static_cast<std::size_t>(k)] = r * g_state.step[static_cast<std::size_t>(k)];
      }
      inverse_transform(f, basis, pixels);
      const std::int64_t top = band_top + (b / blocks_across) * 8;
      const std::int64_t left = (b % blocks_across) * 8;
      const std::int64_t width = std::min<std::int64_t>(8, line_samples - left);
      for (int y = 0; y < 8; ++y) {
        unsigned char* row = block + (top + y) * line_samples + left;
        for (std::int64_t x = 0; x < width; ++x)
          row[x] = pixels[static_cast<std::size_t>(8 * y + x)];
      }
    }
  }
}
