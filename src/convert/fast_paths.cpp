// Whole-run conversions of the number format pairs that images use. Each loop gives the
// very bytes and statistics that the bit-level engine gives for every single value,
// special values included: that engine treats no value specially (an all-ones exponent is
// re-biased like any other, a denormal is read with the implicit 1), so neither do these.
#include "convert/detail/fast_paths.h"

#include <cstring>
#include <limits>

#include "convert/detail/state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vornex {
namespace {

// ---- Recognising formats by their layout ----

bool same_ranges(const RY_BIT_RANGE* a, const RY_BIT_RANGE* b, int count) {
  for (int i = 0; i < count; ++i) {
    if (a[i].first != b[i].first || a[i].last != b[i].last) return false;
  }
  return true;
}

// True when the real description lays its bits out exactly as the static record of
// `q_code` does (whatever its name).
bool has_real_layout(const RY_BINREP_DESCRIP* d, const char* q_code) {
  RY_BINREP_DESCRIP* known = RylFindBinrepDescrip(q_code);
  if (known == nullptr || known->dynamic != 0 || !parse_binrep_orders(known)) return false;
  return d->type == RY_BINREP_REAL && d->bytes == known->bytes &&
         d->sign_bit == known->sign_bit && d->exponent_bias == known->exponent_bias &&
         d->exponent_count == known->exponent_count &&
         d->mantissa_count == known->mantissa_count &&
         same_ranges(d->exponent, known->exponent, d->exponent_count) &&
         same_ranges(d->mantissa, known->mantissa, d->mantissa_count);
}

enum class RealForm { kOther, kIeee, kPc, kVaxF, kVaxD, kVaxG };

RealForm real_form(const RY_BINREP_DESCRIP* d) {
  if (d->bytes == 4) {
    if (has_real_layout(d, "IEEE_REAL4")) return RealForm::kIeee;
    if (has_real_layout(d, "PC_REAL4")) return RealForm::kPc;
    if (has_real_layout(d, "VAXF_REAL4")) return RealForm::kVaxF;
  } else if (d->bytes == 8) {
    if (has_real_layout(d, "IEEE_REAL8")) return RealForm::kIeee;
    if (has_real_layout(d, "PC_REAL8")) return RealForm::kPc;
    if (has_real_layout(d, "VAXD_REAL8")) return RealForm::kVaxD;
    if (has_real_layout(d, "VAXG_REAL8")) return RealForm::kVaxG;
  }
  return RealForm::kOther;
}

FastConversion choose_integer(const RY_BINREP_DESCRIP* src, const RY_BINREP_DESCRIP* dst) {
  FastConversion how;
  const int n = src->bytes;
  if (n != dst->bytes || (n != 1 && n != 2 && n != 4 && n != 8)) return how;
  const bool src_signed = src->sign_type == '2';
  const bool dst_signed = dst->sign_type == '2';
  // Parsed integer orders run over all bytes, most significant first, so each is either
  // 0..n-1 or n-1..0.
  const bool src_msb_first = src->byte_first <= src->byte_last;
  const bool dst_msb_first = dst->byte_first <= dst->byte_last;
  how.kind = (n == 1 || src_msb_first == dst_msb_first) ? FastKind::kBytesSame
                                                         : FastKind::kBytesReversed;
  how.bytes = static_cast<std::uint8_t>(n);
  how.top_byte = static_cast<std::uint8_t>(src->byte_first);
  if (!src_signed && dst_signed) how.top_bit_counter = kCountTruncation;
  if (src_signed && !dst_signed) how.top_bit_counter = kCountNegativeToUnsigned;
  return how;
}

FastConversion choose_real(const RY_BINREP_DESCRIP* src, const RY_BINREP_DESCRIP* dst) {
  FastConversion how;
  if (src->bytes != dst->bytes) return how;
  const RealForm from = real_form(src);
  const RealForm to = real_form(dst);
  if (to != RealForm::kIeee && to != RealForm::kPc) return how;
  how.bytes = static_cast<std::uint8_t>(src->bytes);
  how.dest_little_endian = to == RealForm::kPc;
  switch (from) {
    case RealForm::kIeee:
    case RealForm::kPc:
      // The two IEEE orders differ only in the order of their bytes.
      how.kind = from == to ? FastKind::kBytesSame : FastKind::kBytesReversed;
      break;
    case RealForm::kVaxF:
      how.kind = FastKind::kVaxF;
      break;
    case RealForm::kVaxD:
      how.kind = FastKind::kVaxD;
      break;
    case RealForm::kVaxG:
      how.kind = FastKind::kVaxG;
      break;
    default:
      break;
  }
  return how;
}

// ---- Loops ----

// Sixteen bytes a step where the processor has vector instructions: bytes swapped within
// 16-bit lanes, then for wider values the lanes reversed within each value. Returns the
// number of values done.
template <int N>
std::size_t reverse_vector(const unsigned char* src, unsigned char* dst, std::size_t count) {
#if defined(__SSE2__)
  constexpr std::size_t kStep = 16 / N;
  std::size_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + N * i));
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    if constexpr (N == 4) {
      v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    } else if constexpr (N == 8) {
      v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + N * i), v);
  }
  return i;
#else
  (void)src;
  (void)dst;
  (void)count;
  return 0;
#endif
}

template <int N>
void reverse_run(const unsigned char* src, unsigned char* dst, std::size_t count) {
  const std::size_t done = reverse_vector<N>(src, dst, count);
  src += N * done;
  dst += N * done;
  count -= done;
  if constexpr (N == 2) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t v;
      std::memcpy(&v, src + 2 * i, 2);
      v = __builtin_bswap16(v);
      std::memcpy(dst + 2 * i, &v, 2);
    }
  } else if constexpr (N == 4) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t v;
      std::memcpy(&v, src + 4 * i, 4);
      v = __builtin_bswap32(v);
      std::memcpy(dst + 4 * i, &v, 4);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t v;
      std::memcpy(&v, src + 8 * i, 8);
      v = __builtin_bswap64(v);
      std::memcpy(dst + 8 * i, &v, 8);
    }
  }
}

std::uint32_t count_top_bits(const unsigned char* src, std::size_t count, int bytes, int top_byte) {
  std::uint32_t n = 0;
  const unsigned char* p = src + top_byte;
  for (std::size_t i = 0; i < count; ++i) n += p[i * static_cast<std::size_t>(bytes)] >> 7;
  return n;
}

// Values built from bytes and stored as bytes with shifts, which the compiler turns into
// single loads and stores.
inline std::uint32_t load_le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
inline std::uint64_t load_le64(const unsigned char* p) {
  return std::uint64_t{load_le32(p)} | std::uint64_t{load_le32(p + 4)} << 32;
}
template <bool LittleEndian>
inline void store32(unsigned char* p, std::uint32_t v) {
  if constexpr (LittleEndian) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
  } else {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
  }
}
template <bool LittleEndian>
inline void store64(unsigned char* p, std::uint64_t v) {
  if constexpr (LittleEndian) {
    store32<true>(p, static_cast<std::uint32_t>(v));
    store32<true>(p + 4, static_cast<std::uint32_t>(v >> 32));
  } else {
    store32<false>(p, static_cast<std::uint32_t>(v >> 32));
    store32<false>(p + 4, static_cast<std::uint32_t>(v));
  }
}

// VAX F: 16-bit words, least significant byte first; the first holds the sign (bit 15),
// the exponent (bits 14-7, bias 129) and the top 7 fraction bits, the second the low 16.
// The IEEE exponent is the VAX one less 2; exponents 0 and 1 underflow to +0 unless the
// value is all zero bytes, which is the clean zero.
template <bool LittleEndian>
std::uint32_t vax_f_run(const unsigned char* src, unsigned char* dst, std::size_t count) {
  std::uint32_t underflows = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four values a step; vector lanes load and store least significant byte first.
  if constexpr (LittleEndian) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i two = _mm_set1_epi32(2);
    const __m128i sign = _mm_set1_epi32(0x8000);
    const __m128i top7 = _mm_set1_epi32(0x7F);
    const __m128i all = _mm_set1_epi32(-1);
    __m128i lane_underflows = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
      const __m128i exponent = _mm_and_si128(_mm_srli_epi32(w, 7), byte);
      const __m128i fits = _mm_cmpgt_epi32(exponent, one);
      __m128i bits = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, sign), 16),
                                  _mm_slli_epi32(_mm_sub_epi32(exponent, two), 23));
      bits = _mm_or_si128(bits, _mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, top7), 16),
                                             _mm_srli_epi32(w, 16)));
      bits = _mm_and_si128(bits, fits);
      const __m128i nonzero = _mm_xor_si128(_mm_cmpeq_epi32(w, _mm_setzero_si128()), all);
      // A lane that underflows holds -1 in the mask: subtracting it counts one.
      lane_underflows = _mm_sub_epi32(lane_underflows, _mm_andnot_si128(fits, nonzero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), bits);
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lane_underflows);
    underflows = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  for (; i < count; ++i) {
    const std::uint32_t w = load_le32(src + 4 * i);
    const std::uint32_t exponent = (w >> 7) & 0xFFu;
    const bool fits = exponent >= 2;
    const std::uint32_t bits =
        fits ? ((w & 0x8000u) << 16) | ((exponent - 2) << 23) | ((w & 0x7Fu) << 16) | (w >> 16)
             : 0u;
    underflows += (!fits && w != 0) ? 1u : 0u;
    store32<LittleEndian>(dst + 4 * i, bits);
  }
  return underflows;
}

// The four 16-bit words of a VAX D or G value: the first (sign, exponent and the top of the
// fraction) and the other three, most significant first, as one 48-bit number.
struct VaxWords {
  std::uint32_t w0;
  std::uint64_t low48;
};
inline VaxWords vax_words(const unsigned char* s) {
  const std::uint64_t v = load_le64(s);
  const std::uint64_t w1 = (v >> 16) & 0xFFFFu;
  const std::uint64_t w2 = (v >> 32) & 0xFFFFu;
  const std::uint64_t w3 = v >> 48;
  return {static_cast<std::uint32_t>(v & 0xFFFFu), w1 << 32 | w2 << 16 | w3};
}

// VAX D: the exponent of VAX F and 55 fraction bits; the IEEE exponent is the VAX one plus
// 894, so nothing underflows or overflows, and the 3 fraction bits that IEEE has no room
// for are dropped (a lost 1 counts once per value). All zero bytes are the clean zero.
template <bool LittleEndian>
std::uint32_t vax_d_run(const unsigned char* src, unsigned char* dst, std::size_t count) {
  std::uint32_t losses = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const VaxWords v = vax_words(src + 8 * i);
    const std::uint64_t fraction = std::uint64_t{v.w0 & 0x7Fu} << 48 | v.low48;
    const std::uint64_t exponent = (v.w0 >> 7) & 0xFFu;
    const bool zero = v.w0 == 0 && v.low48 == 0;
    const std::uint64_t bits = zero ? 0u
                                    : std::uint64_t{v.w0 & 0x8000u} << 48 | (exponent + 894) << 52 |
                                          fraction >> 3;
    losses += (fraction & 7u) != 0 ? 1u : 0u;
    store64<LittleEndian>(dst + 8 * i, bits);
  }
  return losses;
}

// VAX G: 11 exponent bits (bias 1025) and 52 fraction bits, as IEEE has; the exponent is
// the VAX one less 2, with underflow below 2 as for VAX F.
template <bool LittleEndian>
std::uint32_t vax_g_run(const unsigned char* src, unsigned char* dst, std::size_t count) {
  std::uint32_t underflows = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const VaxWords v = vax_words(src + 8 * i);
    const std::uint64_t exponent = (v.w0 >> 4) & 0x7FFu;
    const bool fits = exponent >= 2;
    const std::uint64_t bits = fits ? std::uint64_t{v.w0 & 0x8000u} << 48 | (exponent - 2) << 52 |
                                          std::uint64_t{v.w0 & 0xFu} << 48 | v.low48
                                    : 0u;
    underflows += (!fits && (v.w0 != 0 || v.low48 != 0)) ? 1u : 0u;
    store64<LittleEndian>(dst + 8 * i, bits);
  }
  return underflows;
}

}  // namespace

ConvertedExtremes RangeWatch::empty_extremes() {
  return {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
          std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
          std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()};
}

void watch_values(RangeWatch& watch, const unsigned char* values, std::size_t count) {
  ConvertedExtremes& x = watch.extremes;
  watch.items += static_cast<std::int64_t>(count);
  std::size_t i = 0;
  if (watch.item_bytes == 4) {
    constexpr float kFloor = -2147483008.0f;
    float hi = x.real_max;
    float lo = x.real_min_above_floor;
#if defined(__SSE2__)
    if (count >= 8) {
      __m128 vhi = _mm_set1_ps(hi);
      __m128 vlo = _mm_set1_ps(lo);
      const __m128 floor = _mm_set1_ps(kFloor);
      for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(values + 4 * i));
        // max(v, hi) is hi for a NaN v, as a comparison with NaN is false.
        vhi = _mm_max_ps(v, vhi);
        const __m128 take = _mm_and_ps(_mm_cmplt_ps(v, vlo), _mm_cmpgt_ps(v, floor));
        vlo = _mm_or_ps(_mm_and_ps(take, v), _mm_andnot_ps(take, vlo));
      }
      alignas(16) float his[4];
      alignas(16) float los[4];
      _mm_store_ps(his, vhi);
      _mm_store_ps(los, vlo);
      for (int k = 0; k < 4; ++k) {
        if (his[k] > hi) hi = his[k];
        if (los[k] < lo) lo = los[k];
      }
    }
#endif
    for (; i < count; ++i) {
      float v;
      std::memcpy(&v, values + 4 * i, 4);
      if (v > hi) hi = v;
      if (v < lo && v > kFloor) lo = v;
    }
    x.real_max = hi;
    x.real_min_above_floor = lo;
    return;
  }
  std::int32_t smin = x.signed_min;
  std::int32_t smax = x.signed_max;
  std::int32_t umin = x.unsigned_min;
  std::int32_t umax = x.unsigned_max;
#if defined(__SSE2__)
  if (count >= 16) {
    // Unsigned values are flipped into the signed order of the lanes.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i vsmin = _mm_set1_epi16(0x7FFF);
    __m128i vsmax = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i vumin = vsmin;
    __m128i vumax = vsmax;
    for (; i + 8 <= count; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 2 * i));
      vsmin = _mm_min_epi16(vsmin, v);
      vsmax = _mm_max_epi16(vsmax, v);
      const __m128i u = _mm_xor_si128(v, flip);
      vumin = _mm_min_epi16(vumin, u);
      vumax = _mm_max_epi16(vumax, u);
    }
    alignas(16) std::int16_t lanes[4][8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), vsmin);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), vsmax);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), _mm_xor_si128(vumin, flip));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[3]), _mm_xor_si128(vumax, flip));
    for (int k = 0; k < 8; ++k) {
      smin = lanes[0][k] < smin ? lanes[0][k] : smin;
      smax = lanes[1][k] > smax ? lanes[1][k] : smax;
      const std::int32_t lu = static_cast<std::uint16_t>(lanes[2][k]);
      const std::int32_t hu = static_cast<std::uint16_t>(lanes[3][k]);
      umin = lu < umin ? lu : umin;
      umax = hu > umax ? hu : umax;
    }
  }
#endif
  for (; i < count; ++i) {
    std::uint16_t raw;
    std::memcpy(&raw, values + 2 * i, 2);
    const std::int32_t sv = static_cast<std::int16_t>(raw);
    const std::int32_t uv = raw;
    if (sv < smin) smin = sv;
    if (sv > smax) smax = sv;
    if (uv < umin) umin = uv;
    if (uv > umax) umax = uv;
  }
  x.signed_min = smin;
  x.signed_max = smax;
  x.unsigned_min = umin;
  x.unsigned_max = umax;
}

FastConversion choose_fast_conversion(const RY_BINREP_DESCRIP* src, const RY_BINREP_DESCRIP* dst) {
  if (src == nullptr || dst == nullptr || src->parsed != 1 || dst->parsed != 1 ||
      src->type != dst->type) {
    return {};
  }
  return src->type == RY_BINREP_INTEGER ? choose_integer(src, dst) : choose_real(src, dst);
}

void run_fast_conversion(const FastConversion& how, const unsigned char* src, unsigned char* dst,
                         std::size_t count, ConversionStatistics& stats) {
  if (count == 0) return;
  const bool le = how.dest_little_endian;
  switch (how.kind) {
    case FastKind::kBytesSame:
    case FastKind::kBytesReversed: {
      if (how.top_bit_counter != kNoCounter) {
        const std::uint32_t n = count_top_bits(src, count, how.bytes, how.top_byte);
        if (how.top_bit_counter == kCountTruncation) {
          stats.int_truncations += n;
        } else {
          stats.neg_to_unsigned_int_conversions += n;
        }
      }
      if (how.kind == FastKind::kBytesSame || how.bytes == 1) {
        std::memcpy(dst, src, count * how.bytes);
      } else if (how.bytes == 2) {
        reverse_run<2>(src, dst, count);
      } else if (how.bytes == 4) {
        reverse_run<4>(src, dst, count);
      } else {
        reverse_run<8>(src, dst, count);
      }
      break;
    }
    case FastKind::kVaxF:
      stats.exponent_underflows += le ? vax_f_run<true>(src, dst, count)
                                      : vax_f_run<false>(src, dst, count);
      break;
    case FastKind::kVaxD:
      stats.precision_losses += le ? vax_d_run<true>(src, dst, count)
                                   : vax_d_run<false>(src, dst, count);
      break;
    case FastKind::kVaxG:
      stats.exponent_underflows += le ? vax_g_run<true>(src, dst, count)
                                      : vax_g_run<false>(src, dst, count);
      break;
    case FastKind::kNone:
      break;
  }
}

}  // namespace vornex
