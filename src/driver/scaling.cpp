// Reduction of 16-bit and 32-bit samples to one byte each, in place.
//
// The arithmetic is single precision where the picture's bytes depend on it: every
// quotient is rounded to float when formed, so that the bytes do not depend on the
// compiler's choice of intermediate precision.
#include "driver/scaling.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::uint16_t load_u16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

float load_f32(const unsigned char* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::size_t sample_count(std::int32_t lines, std::int32_t line_samples) {
  if (lines <= 0 || line_samples <= 0) return 0;
  return static_cast<std::size_t>(lines) * static_cast<std::size_t>(line_samples);
}

// Low 8 bits of a quotient truncated toward zero; 0 when it is not a number or lies beyond
// the 64-bit integer range.
unsigned char low_byte_of(float q) {
  if (!(q > -9.2233720368547758e18f && q < 9.2233720368547758e18f)) return 0;
  const auto t = static_cast<std::int64_t>(q);
  return static_cast<unsigned char>(static_cast<std::uint64_t>(t) & 0xFFu);
}

// The same map for the 16-bit path, whose quotients are always small.
unsigned char low_byte_of_16(float q) {
  const auto t = static_cast<std::int32_t>(q);
  return static_cast<unsigned char>(static_cast<std::uint32_t>(t) & 0xFFu);
}

struct Range16 {
  std::int32_t minimum;
  std::int32_t maximum;
};

// Where the reductions start their running minimum: unsigned samples can lie above 32767,
// so theirs starts from the top of their range and the darkest sample of an image whose
// samples all lie above 32767 still maps to 0. Signed samples start from 32767.
std::int32_t reduction_low_start(bool as_signed) { return as_signed ? 32767 : 65535; }

// Running maximum from 0 and minimum from `low_start`; for samples of 0 to 32767 any start
// of 32767 or more gives simply the samples' own range.
Range16 range16(const unsigned char* block, std::size_t count, bool as_signed,
                bool skip_sentinel, std::int32_t low_start) {
  std::int32_t lo = low_start;
  std::int32_t hi = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t raw = load_u16(block + 2 * i);
    const std::int32_t v = as_signed ? static_cast<std::int16_t>(raw) : std::int32_t{raw};
    if (v > hi) hi = v;
    if (v < lo && !(skip_sentinel && v <= -32700)) lo = v;
  }
  return {lo, hi};
}

struct RangeF {
  float minimum;
  float maximum;
};

// Comparisons with a value that is not a number are false, so such a sample never
// becomes either end.
RangeF range_float(const unsigned char* block, std::size_t count) {
  float lo = 999999.0f;
  float hi = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const float v = load_f32(block + 4 * i);
    if (v > hi) hi = v;
    if (v < lo && v > -2147483008.0f) lo = v;
  }
  return {lo, hi};
}

// ---- The reductions' own range searches and loops ----
//
// They give exactly what the loops above give, in fewer instructions: several samples per
// step where the processor has vector instructions, a table where one exists.

#if defined(__SSE2__)
// Lanes compare as signed 16-bit values; unsigned samples are flipped into that order.
Range16 range16_vector(const unsigned char* block, std::size_t count, bool as_signed) {
  const __m128i flip = _mm_set1_epi16(as_signed ? 0 : static_cast<short>(0x8000));
  __m128i lo = _mm_set1_epi16(0x7FFF);
  __m128i hi = _mm_set1_epi16(static_cast<short>(0x8000));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_xor_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2 * i)), flip);
    lo = _mm_min_epi16(lo, v);
    hi = _mm_max_epi16(hi, v);
  }
  alignas(16) std::int16_t los[8];
  alignas(16) std::int16_t his[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(los), _mm_xor_si128(lo, flip));
  _mm_store_si128(reinterpret_cast<__m128i*>(his), _mm_xor_si128(hi, flip));
  // The starting values take part as every sample does.
  Range16 r = range16(block + 2 * i, count - i, as_signed, false, reduction_low_start(as_signed));
  for (int k = 0; k < 8 && i > 0; ++k) {
    const std::int32_t l = as_signed ? los[k] : std::int32_t{static_cast<std::uint16_t>(los[k])};
    const std::int32_t h = as_signed ? his[k] : std::int32_t{static_cast<std::uint16_t>(his[k])};
    if (l < r.minimum) r.minimum = l;
    if (h > r.maximum) r.maximum = h;
  }
  return r;
}
#endif

Range16 range16_fast(const unsigned char* block, std::size_t count, bool as_signed) {
#if defined(__SSE2__)
  return range16_vector(block, count, as_signed);
#else
  return range16(block, count, as_signed, false, reduction_low_start(as_signed));
#endif
}

// The float range as range_float finds it. Lanes keep their own ends; the ends of the
// lanes then meet. Only the sign of a zero minimum can differ from the one-by-one search
// (which keeps the first of +0 and -0), and it changes no byte: v - (+0) and v - (-0) are
// equal but for the sign of a zero result, whose quotient gives 0 either way.
RangeF range_float_fast(const unsigned char* block, std::size_t count) {
#if defined(__SSE2__)
  __m128 lo = _mm_set1_ps(999999.0f);
  __m128 hi = _mm_set1_ps(0.0f);
  const __m128 floor = _mm_set1_ps(-2147483008.0f);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(block + 4 * i));
    // max(v, hi) is v only when v > hi, as the search asks; a NaN compares false.
    hi = _mm_max_ps(v, hi);
    const __m128 take = _mm_and_ps(_mm_cmplt_ps(v, lo), _mm_cmpgt_ps(v, floor));
    lo = _mm_or_ps(_mm_and_ps(take, v), _mm_andnot_ps(take, lo));
  }
  alignas(16) float los[4];
  alignas(16) float his[4];
  _mm_store_ps(los, lo);
  _mm_store_ps(his, hi);
  RangeF r = range_float(block + 4 * i, count - i);
  for (int k = 0; k < 4; ++k) {
    if (his[k] > r.maximum) r.maximum = his[k];
    if (los[k] < r.minimum) r.minimum = los[k];
  }
  return r;
#else
  return range_float(block, count);
#endif
}

// The byte of a 16-bit sample as the reduction computes it.
unsigned char reduced16(std::uint16_t raw, bool as_signed, std::int32_t minimum, float scale) {
  const std::int32_t v = as_signed ? static_cast<std::int16_t>(raw) : std::int32_t{raw};
  const float f = static_cast<float>(v - minimum);
  const float q = f / scale;
  return low_byte_of_16(q);
}

// The byte of a single-precision sample as the reduction computes it.
unsigned char reduced_float(float v, float minimum, float scale) {
  const float d = v - minimum;
  const float q = d / scale;
  // A quotient of exactly 256 comes only from the maximum when the added epsilon was
  // lost in the range; it belongs to the top gray level, not to 0.
  return q == 256.0f ? 255 : low_byte_of(q);
}

}  // namespace

void vornex::driver::MinMax16(const unsigned char* samples, std::int32_t lines,
                              std::int32_t line_samples, std::int32_t* minimum,
                              std::int32_t* maximum, int signed_flag) {
  const Range16 r = range16(samples, sample_count(lines, line_samples), signed_flag == 1,
                            signed_flag == 1, 32767);
  if (minimum != nullptr) *minimum = r.minimum;
  if (maximum != nullptr) *maximum = r.maximum;
}

void vornex::driver::MinMaxFloat(const unsigned char* samples, std::int32_t lines,
                                 std::int32_t line_samples, float* minimum, float* maximum) {
  const RangeF r = range_float(samples, sample_count(lines, line_samples));
  if (minimum != nullptr) *minimum = r.minimum;
  if (maximum != nullptr) *maximum = r.maximum;
}

namespace vornex {

Reduction16 prepare_reduce16(const unsigned char* block, std::size_t count, SampleSign sign,
                             const KnownRange16* known) {
  Reduction16 r;
  r.as_signed = sign == SampleSign::kSigned;
  // The search starts from its low start and 0, so the samples' own extremes give the
  // same ends.
  const std::int32_t low_start = reduction_low_start(r.as_signed);
  const Range16 range16 =
      known != nullptr
          ? Range16{known->minimum < low_start ? known->minimum : low_start,
                    known->maximum > 0 ? known->maximum : 0}
          : range16_fast(block, count, r.as_signed);
  r.minimum = range16.minimum;
  const std::int32_t range = range16.maximum - range16.minimum + 1;
  r.scale = static_cast<float>(range) / 256.0f;
  // A 16-bit sample has 65536 possible values: for a large image the byte of each, worked
  // out once by the very formula, replaces the division of every sample.
  if (count >= 4 * r.byte_of.size()) {
    r.use_table = true;
    for (std::size_t raw = 0; raw < r.byte_of.size(); ++raw) {
      r.byte_of[raw] =
          reduced16(static_cast<std::uint16_t>(raw), r.as_signed, r.minimum, r.scale);
    }
  }
  return r;
}

void reduce16_run(unsigned char* block, std::size_t first, std::size_t count,
                  const Reduction16& r) {
  // Each output byte lies at or before the sample it comes from, so this runs in place
  // when the runs go front to back.
  const std::size_t end = first + count;
  if (r.use_table) {
    for (std::size_t i = first; i < end; ++i) block[i] = r.byte_of[load_u16(block + 2 * i)];
    return;
  }
  for (std::size_t i = first; i < end; ++i) {
    block[i] = reduced16(load_u16(block + 2 * i), r.as_signed, r.minimum, r.scale);
  }
}

void reduce16(unsigned char* block, std::size_t count, SampleSign sign) {
  const auto r = std::make_unique<Reduction16>(prepare_reduce16(block, count, sign));
  reduce16_run(block, 0, count, *r);
}

ReductionFloat prepare_reduce_float(const unsigned char* block, std::size_t count,
                                    const KnownRangeFloat* known) {
  // The search starts from 999999.0 and 0.0 and takes only strictly smaller and larger
  // values, so the samples' own extremes give the same ends (a zero minimum may differ in
  // its sign, which changes no byte, as for the lanes of the search).
  const RangeF r =
      known != nullptr
          ? RangeF{known->minimum_above_floor < 999999.0f ? known->minimum_above_floor
                                                          : 999999.0f,
                   known->maximum > 0.0f ? known->maximum : 0.0f}
          : range_float_fast(block, count);
  const double epsilon = static_cast<double>(0.000001f);
  const float range = static_cast<float>(static_cast<double>(r.maximum) -
                                         static_cast<double>(r.minimum) + epsilon);
  return {r.minimum, range / 256.0f};
}

void reduce_float_run(unsigned char* block, std::size_t first, std::size_t count,
                      const ReductionFloat& r) {
  const float lo = r.minimum;
  const float scale = r.scale;
  std::size_t i = first;
  const std::size_t end = first + count;
#if defined(__SSE2__)
  // Four samples a step, with the same single-precision subtraction and division. The
  // low 8 bits of a quotient truncated toward zero: a quotient of magnitude 2^31 or more
  // is a multiple of 256 (a float that large has no bits below 2^8), so its low bits are
  // 0, which is also what the 32-bit truncation gives for it (0x80000000), for infinities
  // and for NaN. Each step reads its 16 bytes before it writes 4 bytes at or before them.
  //
  // The division is replaced by a multiplication with the rounded reciprocal where that
  // gives the same byte: q' = (v - minimum) * (1 / scale) lies within 3.0001 * 2^-24 |q|
  // of the quotient q (two roundings of relative size 2^-24 against one), so for |q'| below
  // 300 the two are less than 1e-4 apart, and when q' is more than 1e-4 away from every
  // integer they truncate to the same integer (and q is not 256). Every other step, and
  // every step when the reciprocal is not an ordinary number, divides.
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
#endif
  for (; i < end; ++i) block[i] = reduced_float(load_f32(block + 4 * i), lo, scale);
}

void reduce_float(unsigned char* block, std::size_t count) {
  reduce_float_run(block, 0, count, prepare_reduce_float(block, count));
}

void reduce_int32(unsigned char* block, std::size_t count, SampleSign sign) {
  if (count == 0) return;
  const bool as_signed = sign == SampleSign::kSigned;
  auto load = [&](std::size_t i) -> std::int64_t {
    std::uint32_t raw;
    std::memcpy(&raw, block + 4 * i, sizeof raw);
    return as_signed ? std::int64_t{static_cast<std::int32_t>(raw)} : std::int64_t{raw};
  };
  std::int64_t lo = load(0);
  std::int64_t hi = lo;
  for (std::size_t i = 1; i < count; ++i) {
    const std::int64_t v = load(i);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  const std::int64_t span = hi - lo + 1;  // at most 2^32, so (v - lo) * 256 fits
  for (std::size_t i = 0; i < count; ++i) {
    block[i] = static_cast<unsigned char>((load(i) - lo) * 256 / span);
  }
}

}  // namespace vornex
