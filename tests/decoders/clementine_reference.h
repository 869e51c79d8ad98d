// A straightforward Clementine decoder to compare the real one with: codes read one bit at
// a time, every block decoded into all of its 64 values in both passes, every coefficient
// reconstructed and every block transformed in full, one column at a time.
#ifndef VORNEX_TESTS_DECODERS_CLEMENTINE_REFERENCE_H
#define VORNEX_TESTS_DECODERS_CLEMENTINE_REFERENCE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "decoders/detail/clementine_internal.h"

namespace vornex::test {

// The inverse transform in its plain form: each sum from +0 in coefficient order.
inline void reference_inverse_transform(const std::array<float, 64>& f,
                                        std::array<std::uint8_t, 64>& out) {
  static const auto basis = [] {
    std::array<std::array<float, 8>, 8> c{};  // [u][x]
    const double pi = std::acos(-1.0);
    for (int u = 0; u < 8; ++u) {
      const double alpha = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
      for (int x = 0; x < 8; ++x)
        c[u][x] = static_cast<float>(alpha * std::cos((2 * x + 1) * u * pi / 16.0));
    }
    return c;
  }();
  std::array<std::array<float, 8>, 8> rows{};  // [v][x]
  for (int v = 0; v < 8; ++v) {
    for (int x = 0; x < 8; ++x) {
      float sum = 0.0f;
      for (int u = 0; u < 8; ++u) sum += basis[u][x] * f[static_cast<std::size_t>(8 * v + u)];
      rows[v][x] = sum;
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      float sum = 0.0f;
      for (int v = 0; v < 8; ++v) sum += basis[v][y] * rows[v][x];
      const float shifted = 0.25f * sum + 128.0f;
      // The addition is done in double so that 0.5 isn't lost to float rounding. The negated test
      // sends NaN to 0 with the zero and negative values, so the cast sees only 1 to 255.
      const double rounded = std::floor(static_cast<double>(shifted) + 0.5);
      out[static_cast<std::size_t>(8 * y + x)] = !(rounded > 0.0) ? 0
                                                 : rounded > 255.0
                                                     ? 255
                                                     : static_cast<std::uint8_t>(rounded);
    }
  }
}

namespace reference_detail {

// Indexed by code length from 1 to 16, with slot 0 unused. A length without codes has maxcode -1;
// valptr is where the length's first value sits in values.
struct Table {
  std::array<std::int32_t, 17> mincode{};
  std::array<std::int32_t, 17> maxcode{};
  std::array<std::int32_t, 17> valptr{};
  std::vector<std::uint8_t> values;
};

inline std::int32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}

// False for counts that name more codes than values or overflow the code space.
inline bool build(const std::vector<std::uint8_t>& h, std::size_t counts, std::size_t values,
                  int value_count, Table& t) {
  std::int32_t total = 0;
  for (int l = 0; l < 16; ++l) total += le16(h, counts + 2 * static_cast<std::size_t>(l));
  // Rejecting this first bounds the copy at the end: k finishes equal to total, so it stays within
  // the value_count bytes the header has for values.
  if (total > value_count) return false;
  std::int32_t code = 0;
  std::int32_t k = 0;
  for (int l = 1; l <= 16; ++l) {
    const std::int32_t n = le16(h, counts + 2 * static_cast<std::size_t>(l - 1));
    if (n == 0) {
      t.maxcode[l] = -1;
    } else {
      t.valptr[l] = k;
      t.mincode[l] = code;
      code += n;
      k += n;
      // code is now one past the length's last code, so reaching 1 << l exactly fills the space
      // and is allowed. Three codes of one bit give 3 > 2 and fail.
      if (code > (1 << l)) return false;
      t.maxcode[l] = code - 1;
    }
    code <<= 1;
  }
  t.values.assign(h.begin() + static_cast<std::ptrdiff_t>(values),
                  h.begin() + static_cast<std::ptrdiff_t>(values) + k);
  return true;
}

// Reads bits from the highest of each byte down. It refers to the data without owning it, and
// start must not exceed data.size() or the unsigned difference in bit() wraps.
struct Bits {
  const std::vector<std::uint8_t>& data;
  std::size_t start;
  std::uint64_t pos = 0;  // bits taken after `start`
  bool bit(std::int32_t& out) {
    if (pos >= (data.size() - start) * 8) return false;
    out = (data[start + (pos >> 3)] >> (7 - (pos & 7))) & 1;
    ++pos;
    return true;
  }
  bool bits(int n, std::int32_t& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
      std::int32_t b = 0;
      if (!bit(b)) return false;
      out = (out << 1) | b;
    }
    return true;
  }
  // Lengthens the code a bit at a time until it falls within the codes of its length; the distance
  // from mincode then picks the value. It fails when the data ends or 16 bits match no code.
  bool symbol(const Table& t, std::int32_t& out) {
    std::int32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
      std::int32_t b = 0;
      if (!bit(b)) return false;
      code = (code << 1) | b;
      if (t.maxcode[l] >= 0 && code <= t.maxcode[l]) {
        const std::int32_t index = t.valptr[l] + code - t.mincode[l];
        if (index < 0 || index >= static_cast<std::int32_t>(t.values.size())) return false;
        out = t.values[static_cast<std::size_t>(index)];
        return true;
      }
    }
    return false;
  }
};

// The lower half of the range stands for negative values: with size 3, 4 to 7 stay as they are and
// 2 becomes 2 - 8 + 1 = -5. size must be at least 1.
inline std::int32_t extend(std::int32_t v, int size) {
  return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// Keeps values within the 513 slots that counts and recon have for each position.
inline std::int32_t clamp256(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -256, 256));
}

inline bool block(Bits& in, const Table& dc, const Table& ac, std::int64_t& predictor,
                  std::array<std::int32_t, 64>& zz) {
  std::int32_t category = 0;
  if (!in.symbol(dc, category) || category > 16) return false;
  std::int32_t diff = 0;
  if (category > 0) {
    std::int32_t v = 0;
    if (!in.bits(category, v)) return false;
    diff = extend(v, category);
  }
  // The running sum stays unclamped and only the stored value is limited: after 400, a difference
  // of -300 gives 100, not -44.
  predictor += diff;
  zz.fill(0);
  zz[0] = clamp256(predictor);
  for (int k = 1; k < 64;) {
    std::int32_t symbol = 0;
    if (!in.symbol(ac, symbol)) return false;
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
    // The value's bits have been read by now, so the next block starts at the right bit. After
    // three skips of 16, k is 49 and a run of 15 gives 64.
    if (k > 63) break;
    zz[static_cast<std::size_t>(k)] = clamp256(value);
    ++k;
  }
  return true;
}

// Centroid of the interval that rounds to j, in units of the step, with the counts interpolated
// linearly between neighbours. dl and dh are the counts at the interval's ends, p and q the same
// for value times count. With s 256, j 1, count 3, 1 below and 0 above, num is 294912 and den
// 1216, giving 0.947.
inline float reconstruct(std::int32_t j, float s, std::int32_t nc, std::int32_t below,
                         std::int32_t above) {
  const float fj = static_cast<float>(j);
  const float n = static_cast<float>(nc);
  const float nm = static_cast<float>(below);
  const float np = static_cast<float>(above);
  const float mid = fj * s;
  const float a = mid * n;
  const float lo = std::ceil((fj - 0.5f) * s);
  const float hi = std::ceil((fj + 0.5f) * s);
  const float u = lo / s - static_cast<float>(j - 1);
  const float dl = n * u + (1.0f - u) * nm;
  const float p = (fj * dl - (1.0f - u) * nm) * s;
  const float w = hi / s - fj;
  const float dh = np * w + (1.0f - w) * n;
  const float q = (fj * dh + np * w) * s;
  const float num = (mid - lo) * (p + a) + (hi - mid) * (q + a);
  const float den = (mid - lo) * (dl + n) + (hi - mid) * (dh + n);
  const float r = num / den / s;
  // den can come out as zero, and then the plain value is used.
  return std::isfinite(r) ? r : fj;
}

}  // namespace reference_detail

// The pixels decoded from a whole file (header and coded blocks): lines x line_samples
// bytes, zero where nothing was decoded.
inline std::vector<std::uint8_t> reference_clementine(const std::vector<std::uint8_t>& file,
                                                      int lines, int line_samples) {
  using namespace reference_detail;
  std::vector<std::uint8_t> out(
      static_cast<std::size_t>(lines) * static_cast<std::size_t>(line_samples), 0);
  // 2 bytes of scale, 128 of quantisers, 32 + 12 for the DC table and 32 + 162 for the AC table
  // make 368.
  if (file.size() < 368) return out;
  std::array<float, 64> step{};
  const std::int32_t scalef = le16(file, 0);
  for (std::size_t k = 0; k < 64; ++k) {
    const double x = scalef * static_cast<double>(le16(file, 2 + 2 * k) & 0xFF) / 64.0 + 0.5;
    // At least 1, or the division below would be by zero. A scale of 64 with entry 0x0110 uses
    // only the low byte, 16, and gives q 16 and step 256.
    const int q = std::max(1, static_cast<int>(std::floor(static_cast<float>(x))));
    step[k] = static_cast<float>(4096.0 / q);
  }
  Table dc;
  Table ac;
  if (!build(file, 130, 162, 12, dc) || !build(file, 174, 206, 162, ac)) return out;
  if (file.size() == 368) return out;
  const int bands = lines / 32;
  const int across = (line_samples + 7) / 8;
  const int per_band = 4 * across;

  std::vector<std::int32_t> counts(64 * 513, 0);
  auto count = [&](int i, int j) -> std::int32_t& {
    return counts[static_cast<std::size_t>(i * 513 + j + 256)];
  };
  std::array<std::int32_t, 64> zz{};
  Bits in{file, 368};
  bool more = true;
  for (int band = 0; band < bands && more; ++band) {
    std::int64_t predictor = 0;
    for (int b = 0; b < per_band; ++b) {
      if (!block(in, dc, ac, predictor, zz)) {
        // The incomplete block is left out of the counts, and the second pass stops at the same
        // one.
        more = false;
        break;
      }
      for (int i = 0; i < 64; ++i) {
        std::int32_t& c = count(i, zz[static_cast<std::size_t>(i)]);
        if (c < INT32_MAX) ++c;
      }
    }
  }
  std::vector<float> recon(64 * 513, 0.0f);
  for (int i = 0; i < 64; ++i) {
    const float s = step[kZigzagToNatural[i]];
    float* r = recon.data() + i * 513 + 256;
    // The end values lack a neighbour on one side, and count(i, 257) would land in the next
    // position's row, so they are kept as they are.
    r[-256] = -256.0f;
    r[256] = 256.0f;
    for (int j = -255; j < 256; ++j) {
      const std::int32_t n = count(i, j);
      r[j] = n < 1 ? static_cast<float>(j) : reconstruct(j, s, n, count(i, j - 1), count(i, j + 1));
    }
  }
  in.pos = 0;
  std::array<float, 64> f{};
  std::array<std::uint8_t, 64> pixels{};
  for (int band = 0; band < bands; ++band) {
    std::int64_t predictor = 0;
    for (int b = 0; b < per_band; ++b) {
      if (!block(in, dc, ac, predictor, zz)) return out;
      for (int i = 0; i < 64; ++i) {
        const int k = kZigzagToNatural[i];
        // Counts and recon go by zigzag position, step and f by natural index.
        f[static_cast<std::size_t>(k)] =
            recon[static_cast<std::size_t>(i * 513 + zz[static_cast<std::size_t>(i)] + 256)] *
            step[static_cast<std::size_t>(k)];
      }
      reference_inverse_transform(f, pixels);
      // Blocks run left to right in four rows a band: with across 2, b = 5 is row 2, column 1, so
      // top is 16 lines into the band and left is 8.
      const int top = band * 32 + (b / across) * 8;
      const int left = (b % across) * 8;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8 && left + x < line_samples; ++x) {
          out[static_cast<std::size_t>((top + y) * line_samples + left + x)] =
              pixels[static_cast<std::size_t>(8 * y + x)];
        }
      }
    }
  }
  return out;
}

}  // namespace vornex::test

#endif  // VORNEX_TESTS_DECODERS_CLEMENTINE_REFERENCE_H
