// The conversion engine's fast kernels, portable and vector forms side by side.
#include "convert/detail/kernels.h"

#include <cstring>

#include "common/bytes.h"
#include "common/simd.h"

#if defined(VORNEX_X86_SIMD)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace vornex::kernels {
namespace {

// ---- Portable forms ----

template <int N>
void reverse_portable(const unsigned char* src, unsigned char* dst, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if constexpr (N == 2) {
      std::uint16_t v;
      std::memcpy(&v, src + 2 * i, 2);
      v = __builtin_bswap16(v);
      std::memcpy(dst + 2 * i, &v, 2);
    } else if constexpr (N == 4) {
      std::uint32_t v;
      std::memcpy(&v, src + 4 * i, 4);
      v = __builtin_bswap32(v);
      std::memcpy(dst + 4 * i, &v, 4);
    } else {
      std::uint64_t v;
      std::memcpy(&v, src + 8 * i, 8);
      v = __builtin_bswap64(v);
      std::memcpy(dst + 8 * i, &v, 8);
    }
  }
}

// VAX F: 16-bit words, least significant byte first; the first holds the sign (bit 15),
// the exponent (bits 14-7, bias 129) and the top 7 fraction bits, the second the low 16.
// The IEEE exponent is the VAX one less 2; exponents 0 and 1 underflow to +0 unless the
// value is all zero bytes, which is the clean zero.
template <bool LittleEndian>
std::uint32_t vax_f_portable(const unsigned char* src, unsigned char* dst, std::size_t count) {
  std::uint32_t underflows = 0;
  for (std::size_t i = 0; i < count; ++i) {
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

// ---- SSE2 forms: each does whole steps of 16 bytes and returns the values it did ----

#if defined(VORNEX_X86_SIMD)
// Bytes swapped within 16-bit lanes, then for wider values the lanes reversed within each
// value.
template <int N>
std::size_t reverse_sse2(const unsigned char* src, unsigned char* dst, std::size_t count) {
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
}

// Four VAX F values a step into little-endian IEEE; vector lanes load and store least
// significant byte first. Adds the underflows to `underflows`.
std::size_t vax_f_sse2(const unsigned char* src, unsigned char* dst, std::size_t count,
                       std::uint32_t& underflows) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i two = _mm_set1_epi32(2);
  const __m128i sign = _mm_set1_epi32(0x8000);
  const __m128i top7 = _mm_set1_epi32(0x7F);
  const __m128i all = _mm_set1_epi32(-1);
  __m128i lane_underflows = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    const __m128i exponent = _mm_and_si128(_mm_srli_epi32(w, 7), byte);
    const __m128i fits = _mm_cmpgt_epi32(exponent, one);
    __m128i bits = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, sign), 16),
                                _mm_slli_epi32(_mm_sub_epi32(exponent, two), 23));
    bits = _mm_or_si128(
        bits, _mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, top7), 16), _mm_srli_epi32(w, 16)));
    bits = _mm_and_si128(bits, fits);
    const __m128i nonzero = _mm_xor_si128(_mm_cmpeq_epi32(w, _mm_setzero_si128()), all);
    // A lane that underflows holds -1 in the mask: subtracting it counts one.
    lane_underflows = _mm_sub_epi32(lane_underflows, _mm_andnot_si128(fits, nonzero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), bits);
  }
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lane_underflows);
  underflows += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  return i;
}

// ---- SSSE3 and AVX2 forms: one byte shuffle does what the SSE2 forms do in shifts ----

// The shuffle that reverses each value of N bytes within 16 bytes.
template <int N>
__m128i reversal_order() {
  alignas(16) unsigned char order[16];
  for (int k = 0; k < 16; ++k) order[k] = static_cast<unsigned char>(k / N * N + (N - 1 - k % N));
  return _mm_load_si128(reinterpret_cast<const __m128i*>(order));
}

template <int N>
__attribute__((target("ssse3"))) std::size_t reverse_ssse3(const unsigned char* src,
                                                           unsigned char* dst, std::size_t count) {
  constexpr std::size_t kStep = 16 / N;
  const __m128i order = reversal_order<N>();
  std::size_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + N * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + N * i), _mm_shuffle_epi8(v, order));
  }
  return i;
}

// Two shuffles of 32 bytes a step (the shuffle works within each 16-byte half).
template <int N>
__attribute__((target("avx2"))) std::size_t reverse_avx2(const unsigned char* src,
                                                         unsigned char* dst, std::size_t count) {
  constexpr std::size_t kStep = 32 / N;
  const __m128i half = reversal_order<N>();
  const __m256i order = _mm256_broadcastsi128_si256(half);
  std::size_t i = 0;
  for (; i + 2 * kStep <= count; i += 2 * kStep) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + N * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + N * i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + N * i), _mm256_shuffle_epi8(a, order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + N * i + 32),
                        _mm256_shuffle_epi8(b, order));
  }
  for (; i + kStep <= count; i += kStep) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + N * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + N * i), _mm256_shuffle_epi8(a, order));
  }
  return i;
}

// VAX F into little-endian IEEE with the 16-bit words of each value swapped by one
// shuffle: the swapped value holds the sign, the VAX exponent and the fraction where IEEE
// has them, so the IEEE value is it less 2 in the exponent field (no borrow: the exponent
// is at least 2 where the value fits). A value fits when its exponent bits (w & 0x7F80)
// are above 0x80.
__attribute__((target("ssse3"))) std::size_t vax_f_ssse3(const unsigned char* src,
                                                         unsigned char* dst, std::size_t count,
                                                         std::uint32_t& underflows) {
  const __m128i swap = _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  const __m128i exponent_bits = _mm_set1_epi32(0x7F80);
  const __m128i lowest = _mm_set1_epi32(0x80);
  const __m128i two = _mm_set1_epi32(0x01000000);
  const __m128i all = _mm_set1_epi32(-1);
  const __m128i zero = _mm_setzero_si128();
  __m128i lane_underflows = zero;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    const __m128i fits = _mm_cmpgt_epi32(_mm_and_si128(w, exponent_bits), lowest);
    const __m128i bits = _mm_and_si128(_mm_sub_epi32(_mm_shuffle_epi8(w, swap), two), fits);
    // A lane that underflows (neither fits nor is zero) holds -1: subtracting it counts one.
    const __m128i under = _mm_andnot_si128(_mm_or_si128(fits, _mm_cmpeq_epi32(w, zero)), all);
    lane_underflows = _mm_sub_epi32(lane_underflows, under);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), bits);
  }
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lane_underflows);
  underflows += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  return i;
}

// vax_f_ssse3 eight values a step.
__attribute__((target("avx2"))) std::size_t vax_f_avx2(const unsigned char* src, unsigned char* dst,
                                                       std::size_t count,
                                                       std::uint32_t& underflows) {
  const __m256i swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                        0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  const __m256i exponent_bits = _mm256_set1_epi32(0x7F80);
  const __m256i lowest = _mm256_set1_epi32(0x80);
  const __m256i two = _mm256_set1_epi32(0x01000000);
  const __m256i all = _mm256_set1_epi32(-1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i lane_underflows = zero;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    const __m256i fits = _mm256_cmpgt_epi32(_mm256_and_si256(w, exponent_bits), lowest);
    const __m256i bits =
        _mm256_and_si256(_mm256_sub_epi32(_mm256_shuffle_epi8(w, swap), two), fits);
    const __m256i under =
        _mm256_andnot_si256(_mm256_or_si256(fits, _mm256_cmpeq_epi32(w, zero)), all);
    lane_underflows = _mm256_sub_epi32(lane_underflows, under);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), bits);
  }
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), lane_underflows);
  for (const std::uint32_t lane : lanes) underflows += lane;
  return i;
}

#endif

template <int N>
void reverse_run(const unsigned char* src, unsigned char* dst, std::size_t count) {
  std::size_t done = 0;
#if defined(VORNEX_X86_SIMD)
  if (simd_allows_avx2()) {
    done = reverse_avx2<N>(src, dst, count);
  } else if (simd_allows(SimdLevel::kSsse3)) {
    done = reverse_ssse3<N>(src, dst, count);
  } else if (simd_allows(SimdLevel::kSse2)) {
    done = reverse_sse2<N>(src, dst, count);
  }
#endif
  reverse_portable<N>(src + N * done, dst + N * done, count - done);
}

}  // namespace

void reverse_bytes(int width, const unsigned char* src, unsigned char* dst, std::size_t count) {
  switch (width) {
    case 2:
      reverse_run<2>(src, dst, count);
      break;
    case 4:
      reverse_run<4>(src, dst, count);
      break;
    case 8:
      reverse_run<8>(src, dst, count);
      break;
    default:
      std::memcpy(dst, src, count * static_cast<std::size_t>(width > 0 ? width : 0));
      break;
  }
}

std::uint32_t vax_f_to_ieee(const unsigned char* src, unsigned char* dst, std::size_t count,
                            bool little_endian) {
  if (!little_endian) return vax_f_portable<false>(src, dst, count);
  std::uint32_t underflows = 0;
  std::size_t done = 0;
#if defined(VORNEX_X86_SIMD)
  if (simd_allows_avx2()) {
    done = vax_f_avx2(src, dst, count, underflows);
  } else if (simd_allows(SimdLevel::kSsse3)) {
    done = vax_f_ssse3(src, dst, count, underflows);
  } else if (simd_allows(SimdLevel::kSse2)) {
    done = vax_f_sse2(src, dst, count, underflows);
  }
#endif
  return underflows + vax_f_portable<true>(src + 4 * done, dst + 4 * done, count - done);
}

}  // namespace vornex::kernels
