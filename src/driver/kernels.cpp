// The driver's fast kernels, portable and vector forms side by side.
//
// The arithmetic is single precision where the picture's bytes depend on it: every
// quotient is rounded to float when formed, so that the bytes do not depend on the
// compiler's choice of intermediate precision.
#include "driver/detail/kernels.h"

#include <cmath>
#include <cstring>

#include "common/bytes.h"
#include "common/simd.h"

#if defined(VORNEX_X86_SIMD)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace vornex::kernels {
namespace {

// ---- Portable forms ----

Range16 range16_portable(const unsigned char* block, std::size_t count, bool as_signed,
                         std::int32_t low_start) {
  std::int32_t lo = low_start;
  std::int32_t hi = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t raw = load_u16(block + 2 * i);
    const std::int32_t v = as_signed ? static_cast<std::int16_t>(raw) : std::int32_t{raw};
    if (v > hi) hi = v;
    if (v < lo) lo = v;
  }
  return {lo, hi};
}

// Comparisons with a value that is not a number are false, so such a sample never
// becomes either end.
RangeFloat range_float_portable(const unsigned char* block, std::size_t count) {
  float lo = kRealMinimumStart;
  float hi = kRealMaximumStart;
  for (std::size_t i = 0; i < count; ++i) {
    const float v = load_f32(block + 4 * i);
    if (v > hi) hi = v;
    if (v < lo && v > kRealMinimumFloor) lo = v;
  }
  return {lo, hi};
}

// Low 8 bits of a quotient truncated toward zero; 0 when it is not a number or lies beyond
// the 64-bit integer range.
unsigned char low_byte_of(float q) {
  if (!(q > -9.2233720368547758e18f && q < 9.2233720368547758e18f)) return 0;
  const auto t = static_cast<std::int64_t>(q);
  return static_cast<unsigned char>(static_cast<std::uint64_t>(t) & 0xFFu);
}

// The byte of a single-precision sample as the reduction computes it.
unsigned char reduced_float(float v, float minimum, float scale) {
  const float d = v - minimum;
  const float q = d / scale;
  // A quotient of exactly 256 comes only from the maximum when the added epsilon was
  // lost in the range; it belongs to the top gray level, not to 0.
  return q == 256.0f ? 255 : low_byte_of(q);
}

void reduce_float_portable(unsigned char* block, std::size_t first, std::size_t end, float minimum,
                           float scale) {
  for (std::size_t i = first; i < end; ++i) {
    block[i] = reduced_float(load_f32(block + 4 * i), minimum, scale);
  }
}

// ---- SSE2 forms ----

#if defined(VORNEX_X86_SIMD)
// Lanes compare as signed 16-bit values; unsigned samples are flipped into that order.
Range16 range16_sse2(const unsigned char* block, std::size_t count, bool as_signed,
                     std::int32_t low_start) {
  const __m128i flip = _mm_set1_epi16(as_signed ? 0 : static_cast<short>(0x8000));
  __m128i lo = _mm_set1_epi16(0x7FFF);
  __m128i hi = _mm_set1_epi16(static_cast<short>(0x8000));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2 * i)), flip);
    lo = _mm_min_epi16(lo, v);
    hi = _mm_max_epi16(hi, v);
  }
  alignas(16) std::int16_t los[8];
  alignas(16) std::int16_t his[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(los), _mm_xor_si128(lo, flip));
  _mm_store_si128(reinterpret_cast<__m128i*>(his), _mm_xor_si128(hi, flip));
  // The starting values take part as every sample does.
  Range16 r = range16_portable(block + 2 * i, count - i, as_signed, low_start);
  for (int k = 0; k < 8 && i > 0; ++k) {
    const std::int32_t l = as_signed ? los[k] : std::int32_t{static_cast<std::uint16_t>(los[k])};
    const std::int32_t h = as_signed ? his[k] : std::int32_t{static_cast<std::uint16_t>(his[k])};
    if (l < r.minimum) r.minimum = l;
    if (h > r.maximum) r.maximum = h;
  }
  return r;
}

// One vector of lanes, each keeping its own ends: max(v, hi) is v only when v > hi, as the
// search asks (a NaN compares false), and the minimum takes v only when v < lo and v is
// above the floor.
struct FloatLanes {
  __m128 lo = _mm_set1_ps(kRealMinimumStart);
  __m128 hi = _mm_set1_ps(kRealMaximumStart);

  void take(const unsigned char* at, __m128 floor) {
    const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(at));
    hi = _mm_max_ps(v, hi);
    const __m128 smaller = _mm_and_ps(_mm_cmplt_ps(v, lo), _mm_cmpgt_ps(v, floor));
    lo = _mm_or_ps(_mm_and_ps(smaller, v), _mm_andnot_ps(smaller, lo));
  }
  void meet(RangeFloat& r) const {
    alignas(16) float los[4];
    alignas(16) float his[4];
    _mm_store_ps(los, lo);
    _mm_store_ps(his, hi);
    for (int k = 0; k < 4; ++k) {
      if (his[k] > r.maximum) r.maximum = his[k];
      if (los[k] < r.minimum) r.minimum = los[k];
    }
  }
};

// Four vectors of lanes, so that the steps do not wait on one another; the ends of all the
// lanes then meet.
RangeFloat range_float_sse2(const unsigned char* block, std::size_t count) {
  const __m128 floor = _mm_set1_ps(kRealMinimumFloor);
  FloatLanes a;
  FloatLanes b;
  FloatLanes c;
  FloatLanes d;
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const unsigned char* at = block + 4 * i;
    a.take(at, floor);
    b.take(at + 16, floor);
    c.take(at + 32, floor);
    d.take(at + 48, floor);
  }
  for (; i + 4 <= count; i += 4) a.take(block + 4 * i, floor);
  RangeFloat r = range_float_portable(block + 4 * i, count - i);
  a.meet(r);
  b.meet(r);
  c.meet(r);
  d.meet(r);
  return r;
}

// The eight 16-bit samples of `raw` as two vectors of four 32-bit lanes, sign- or
// zero-extended.
inline void widen16(__m128i raw, bool as_signed, __m128i& lo4, __m128i& hi4) {
  if (as_signed) {
    lo4 = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
    hi4 = _mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16);
  } else {
    const __m128i zero = _mm_setzero_si128();
    lo4 = _mm_unpacklo_epi16(raw, zero);
    hi4 = _mm_unpackhi_epi16(raw, zero);
  }
}

// Eight samples a step: widened to 32-bit lanes, less the minimum, converted to single
// precision (exactly: the differences lie within +-65535) and divided, as the scalar form
// does; quotients in [0, 256) truncate to the byte itself, which the packs keep. Each step
// reads its 16 bytes before it writes 8 bytes at or before them.
std::size_t reduce16_sse2(unsigned char* block, std::size_t first, std::size_t end, bool as_signed,
                          std::int32_t minimum, float scale) {
  const __m128i low = _mm_set1_epi32(minimum);
  const __m128 divisor = _mm_set1_ps(scale);
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = first;
  for (; i + 8 <= end; i += 8) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2 * i));
    __m128i lo4;
    __m128i hi4;
    widen16(raw, as_signed, lo4, hi4);
    const __m128i q_lo =
        _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(lo4, low)), divisor));
    const __m128i q_hi =
        _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(hi4, low)), divisor));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q_lo, q_hi), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + i), bytes);
  }
  return i;
}

// reduce16_sse2 with the conversion and the division eight lanes wide.
__attribute__((target("avx"))) std::size_t reduce16_avx(unsigned char* block, std::size_t first,
                                                        std::size_t end, bool as_signed,
                                                        std::int32_t minimum, float scale) {
  const __m128i low = _mm_set1_epi32(minimum);
  const __m256 divisor = _mm256_set1_ps(scale);
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = first;
  for (; i + 8 <= end; i += 8) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2 * i));
    __m128i lo4;
    __m128i hi4;
    widen16(raw, as_signed, lo4, hi4);
    const __m256i d = _mm256_insertf128_si256(_mm256_castsi128_si256(_mm_sub_epi32(lo4, low)),
                                              _mm_sub_epi32(hi4, low), 1);
    const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(d), divisor));
    const __m128i bytes = _mm_packus_epi16(
        _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extractf128_si256(q, 1)), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + i), bytes);
  }
  return i;
}

// Four samples a step, with the same single-precision subtraction and division. The low 8
// bits of a quotient truncated toward zero: a quotient of magnitude 2^31 or more is a
// multiple of 256 (a float that large has no bits below 2^8), so its low bits are 0, which
// is also what the 32-bit truncation gives for it (0x80000000), for infinities and for
// NaN. Each step reads its 16 bytes before it writes 4 bytes at or before them. Returns
// where it stopped.
//
// The division is replaced by a multiplication with the rounded reciprocal where that
// gives the same byte: q' = (v - minimum) * (1 / scale) lies within 3.0001 * 2^-24 |q| of
// the quotient q (two roundings of relative size 2^-24 against one), so for |q'| below 300
// the two are less than 1e-4 apart, and when q' is more than 1e-4 away from every integer
// they truncate to the same integer (and q is not 256). Every other step, and every step
// when the reciprocal is not an ordinary number, divides.
std::size_t reduce_float_sse2(unsigned char* block, std::size_t first, std::size_t end, float lo,
                              float scale) {
  const __m128 minimum = _mm_set1_ps(lo);
  const __m128 divisor = _mm_set1_ps(scale);
  const float inverse = 1.0f / scale;
  const bool multiply = std::isnormal(scale) && scale > 0.0f && std::isnormal(inverse);
  const __m128 reciprocal = _mm_set1_ps(inverse);
  const __m128 near = _mm_set1_ps(1e-4f);
  const __m128 limit = _mm_set1_ps(300.0f);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 top = _mm_set1_ps(256.0f);
  const __m128i low_bits = _mm_set1_epi32(0xFF);
  const __m128i top_byte = _mm_set1_epi32(255);
  std::size_t i = first;
  for (; i + 4 <= end; i += 4) {
    const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(block + 4 * i));
    const __m128 d = _mm_sub_ps(v, minimum);
    __m128i b;
    bool done = false;
    if (multiply) {
      const __m128 q = _mm_mul_ps(d, reciprocal);
      const __m128 nearest = _mm_cvtepi32_ps(_mm_cvtps_epi32(q));
      const __m128 apart = _mm_and_ps(_mm_sub_ps(q, nearest), magnitude);
      // A NaN fails both comparisons.
      const __m128 safe =
          _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(q, magnitude), limit), _mm_cmpgt_ps(apart, near));
      if (_mm_movemask_ps(safe) == 0xF) {
        b = _mm_and_si128(_mm_cvttps_epi32(q), low_bits);
        done = true;
      }
    }
    if (!done) {
      const __m128 q = _mm_div_ps(d, divisor);
      const __m128i is_top = _mm_castps_si128(_mm_cmpeq_ps(q, top));
      const __m128i t = _mm_and_si128(_mm_cvttps_epi32(q), low_bits);
      b = _mm_or_si128(_mm_and_si128(is_top, top_byte), _mm_andnot_si128(is_top, t));
    }
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(b, b), _mm_setzero_si128());
    const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
    for (int k = 0; k < 4; ++k) block[i + k] = static_cast<unsigned char>(four >> (8 * k));
  }
  return i;
}
// ---- AVX forms of the real kernels: eight lanes a vector ----

// The lanes' running ends a vector of eight at a time, as FloatLanes takes them; a NaN
// fails the ordered comparisons as it fails the SSE2 ones.
__attribute__((target("avx"), always_inline)) inline void take8(__m256& lo, __m256& hi,
                                                                const unsigned char* at,
                                                                __m256 floor) {
  const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(at));
  hi = _mm256_max_ps(v, hi);
  const __m256 smaller =
      _mm256_and_ps(_mm256_cmp_ps(v, lo, _CMP_LT_OQ), _mm256_cmp_ps(v, floor, _CMP_GT_OQ));
  lo = _mm256_or_ps(_mm256_and_ps(smaller, v), _mm256_andnot_ps(smaller, lo));
}

__attribute__((target("avx"))) void meet8(__m256 lo, __m256 hi, RangeFloat& r) {
  alignas(32) float los[8];
  alignas(32) float his[8];
  _mm256_store_ps(los, lo);
  _mm256_store_ps(his, hi);
  for (int k = 0; k < 8; ++k) {
    if (his[k] > r.maximum) r.maximum = his[k];
    if (los[k] < r.minimum) r.minimum = los[k];
  }
}

__attribute__((target("avx"))) RangeFloat range_float_avx(const unsigned char* block,
                                                          std::size_t count) {
  const __m256 floor = _mm256_set1_ps(kRealMinimumFloor);
  __m256 lo_a = _mm256_set1_ps(kRealMinimumStart);
  __m256 hi_a = _mm256_set1_ps(kRealMaximumStart);
  __m256 lo_b = lo_a;
  __m256 hi_b = hi_a;
  __m256 lo_c = lo_a;
  __m256 hi_c = hi_a;
  __m256 lo_d = lo_a;
  __m256 hi_d = hi_a;
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const unsigned char* at = block + 4 * i;
    take8(lo_a, hi_a, at, floor);
    take8(lo_b, hi_b, at + 32, floor);
    take8(lo_c, hi_c, at + 64, floor);
    take8(lo_d, hi_d, at + 96, floor);
  }
  for (; i + 8 <= count; i += 8) take8(lo_a, hi_a, block + 4 * i, floor);
  RangeFloat r = range_float_portable(block + 4 * i, count - i);
  meet8(lo_a, hi_a, r);
  meet8(lo_b, hi_b, r);
  meet8(lo_c, hi_c, r);
  meet8(lo_d, hi_d, r);
  return r;
}

// reduce_float_sse2 eight samples a step, by the same choice between the multiplication and
// the division (a step either way gives the bytes of the division). Each step reads its 32
// bytes before it writes 8 bytes at or before them.
__attribute__((target("avx"))) std::size_t reduce_float_avx(unsigned char* block, std::size_t first,
                                                            std::size_t end, float lo,
                                                            float scale) {
  const __m256 minimum = _mm256_set1_ps(lo);
  const __m256 divisor = _mm256_set1_ps(scale);
  const float inverse = 1.0f / scale;
  const bool multiply = std::isnormal(scale) && scale > 0.0f && std::isnormal(inverse);
  const __m256 reciprocal = _mm256_set1_ps(inverse);
  const __m256 near = _mm256_set1_ps(1e-4f);
  const __m256 limit = _mm256_set1_ps(300.0f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 top = _mm256_set1_ps(256.0f);
  const __m256 low_bits = _mm256_castsi256_ps(_mm256_set1_epi32(0xFF));
  const __m256 top_byte = _mm256_castsi256_ps(_mm256_set1_epi32(255));
  std::size_t i = first;
  for (; i + 8 <= end; i += 8) {
    const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(block + 4 * i));
    const __m256 d = _mm256_sub_ps(v, minimum);
    __m256 b;
    bool done = false;
    if (multiply) {
      const __m256 q = _mm256_mul_ps(d, reciprocal);
      const __m256 nearest = _mm256_cvtepi32_ps(_mm256_cvtps_epi32(q));
      const __m256 apart = _mm256_and_ps(_mm256_sub_ps(q, nearest), magnitude);
      const __m256 safe =
          _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(q, magnitude), limit, _CMP_LT_OQ),
                        _mm256_cmp_ps(apart, near, _CMP_GT_OQ));
      if (_mm256_movemask_ps(safe) == 0xFF) {
        b = _mm256_and_ps(_mm256_castsi256_ps(_mm256_cvttps_epi32(q)), low_bits);
        done = true;
      }
    }
    if (!done) {
      const __m256 q = _mm256_div_ps(d, divisor);
      const __m256 is_top = _mm256_cmp_ps(q, top, _CMP_EQ_OQ);
      const __m256 t = _mm256_and_ps(_mm256_castsi256_ps(_mm256_cvttps_epi32(q)), low_bits);
      b = _mm256_or_ps(_mm256_and_ps(is_top, top_byte), _mm256_andnot_ps(is_top, t));
    }
    const __m256i lanes = _mm256_castps_si256(b);
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(lanes), _mm256_extractf128_si256(lanes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(block + i), _mm_packus_epi16(words, words));
  }
  return i;
}

// ---- AVX2 forms of the 16-bit kernels: sixteen samples a vector ----

// range16_sse2 with two vectors of sixteen lanes.
__attribute__((target("avx2"))) Range16 range16_avx2(const unsigned char* block, std::size_t count,
                                                     bool as_signed, std::int32_t low_start) {
  const __m256i flip = _mm256_set1_epi16(as_signed ? 0 : static_cast<short>(0x8000));
  __m256i lo_a = _mm256_set1_epi16(0x7FFF);
  __m256i hi_a = _mm256_set1_epi16(static_cast<short>(0x8000));
  __m256i lo_b = lo_a;
  __m256i hi_b = hi_a;
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2 * i)), flip);
    const __m256i b = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2 * i + 32)), flip);
    lo_a = _mm256_min_epi16(lo_a, a);
    hi_a = _mm256_max_epi16(hi_a, a);
    lo_b = _mm256_min_epi16(lo_b, b);
    hi_b = _mm256_max_epi16(hi_b, b);
  }
  for (; i + 16 <= count; i += 16) {
    const __m256i a =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2 * i)), flip);
    lo_a = _mm256_min_epi16(lo_a, a);
    hi_a = _mm256_max_epi16(hi_a, a);
  }
  const __m256i lo = _mm256_xor_si256(_mm256_min_epi16(lo_a, lo_b), flip);
  const __m256i hi = _mm256_xor_si256(_mm256_max_epi16(hi_a, hi_b), flip);
  alignas(32) std::int16_t los[16];
  alignas(32) std::int16_t his[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(los), lo);
  _mm256_store_si256(reinterpret_cast<__m256i*>(his), hi);
  // The starting values take part as every sample does.
  Range16 r = range16_portable(block + 2 * i, count - i, as_signed, low_start);
  for (int k = 0; k < 16 && i > 0; ++k) {
    const std::int32_t l = as_signed ? los[k] : std::int32_t{static_cast<std::uint16_t>(los[k])};
    const std::int32_t h = as_signed ? his[k] : std::int32_t{static_cast<std::uint16_t>(his[k])};
    if (l < r.minimum) r.minimum = l;
    if (h > r.maximum) r.maximum = h;
  }
  return r;
}

// reduce16_avx sixteen samples a step, widened by the AVX2 conversions. Each step reads its
// 32 bytes before it writes 16 bytes at or before them.
__attribute__((target("avx2"))) std::size_t reduce16_avx2(unsigned char* block, std::size_t first,
                                                          std::size_t end, bool as_signed,
                                                          std::int32_t minimum, float scale) {
  const __m256i low = _mm256_set1_epi32(minimum);
  const __m256 divisor = _mm256_set1_ps(scale);
  std::size_t i = first;
  for (; i + 16 <= end; i += 16) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2 * i));
    const __m128i front = _mm256_castsi256_si128(raw);
    const __m128i back = _mm256_extracti128_si256(raw, 1);
    const __m256i a = as_signed ? _mm256_cvtepi16_epi32(front) : _mm256_cvtepu16_epi32(front);
    const __m256i b = as_signed ? _mm256_cvtepi16_epi32(back) : _mm256_cvtepu16_epi32(back);
    const __m256i q_a =
        _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(a, low)), divisor));
    const __m256i q_b =
        _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(b, low)), divisor));
    // The pack works within 128-bit halves: its 64-bit quarters come as a0 b0 a1 b1.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(q_a, q_b), 0xD8);
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), bytes);
  }
  return i;
}
#endif

}  // namespace

Range16 range16(const unsigned char* block, std::size_t count, bool as_signed,
                std::int32_t low_start) {
#if defined(VORNEX_X86_SIMD)
  if (simd_allows_avx2()) return range16_avx2(block, count, as_signed, low_start);
  if (simd_allows(SimdLevel::kSse2)) return range16_sse2(block, count, as_signed, low_start);
#endif
  return range16_portable(block, count, as_signed, low_start);
}

std::size_t reduce16(unsigned char* block, std::size_t first, std::size_t count, bool as_signed,
                     std::int32_t minimum, float scale) {
#if defined(VORNEX_X86_SIMD)
  if (simd_allows_avx2()) {
    return reduce16_avx2(block, first, first + count, as_signed, minimum, scale);
  }
  if (simd_allows(SimdLevel::kAvx)) {
    return reduce16_avx(block, first, first + count, as_signed, minimum, scale);
  }
  if (simd_allows(SimdLevel::kSse2)) {
    return reduce16_sse2(block, first, first + count, as_signed, minimum, scale);
  }
#else
  (void)block;
  (void)count;
  (void)as_signed;
  (void)minimum;
  (void)scale;
#endif
  return first;
}

RangeFloat range_float(const unsigned char* block, std::size_t count) {
#if defined(VORNEX_X86_SIMD)
  if (simd_allows(SimdLevel::kAvx)) return range_float_avx(block, count);
  if (simd_allows(SimdLevel::kSse2)) return range_float_sse2(block, count);
#endif
  return range_float_portable(block, count);
}

void reduce_float(unsigned char* block, std::size_t first, std::size_t count, float minimum,
                  float scale) {
  std::size_t i = first;
  const std::size_t end = first + count;
#if defined(VORNEX_X86_SIMD)
  if (simd_allows(SimdLevel::kAvx)) {
    i = reduce_float_avx(block, i, end, minimum, scale);
  } else if (simd_allows(SimdLevel::kSse2)) {
    i = reduce_float_sse2(block, i, end, minimum, scale);
  }
#endif
  reduce_float_portable(block, i, end, minimum, scale);
}

}  // namespace vornex::kernels
