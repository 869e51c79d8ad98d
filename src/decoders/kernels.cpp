// The embedded decoders' fast kernels, portable and vector forms side by side.
#include "decoders/detail/kernels.h"

#include <array>
#include <cmath>
#include <cstring>

#include "common/simd.h"

#if defined(VORNEX_X86_SIMD)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace vornex::kernels {
namespace {

// ---- The Clementine inverse transform ----
//
// The transform in two halves, every operation in single precision and rounded. Rows:
// sum(v, x) = the sum over u of c[u][x] x F(8v + u). Columns: out(x, y) = 0.25 x the sum
// over v of c[v][y] x sum(v, x), plus 128, as a pixel. The vector forms work on several x
// at a time, every lane doing the very operations of the portable one-column form (no
// fused multiply-add, which would round once instead of twice). The rounding to a pixel
// is done in single precision: o + 128 + 0.5 is exact for |o + 128| below 2^22, and beyond
// that every form gives 0 or 255; max(x, 0) gives 0 for a value that is not a number, as
// the portable form does.

// Basis of the inverse transform: alpha(u) cos((2x + 1) u pi / 16), by [u][x].
struct IdctBasis {
  alignas(32) std::array<std::array<float, 8>, 8> c{};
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

// Built before main, so that the transforms need not check on every block that it is.
const IdctBasis kIdctBasis;

const IdctBasis& idct_basis() { return kIdctBasis; }

void row_sums_portable(const float* f, const IdctBasis& basis, IdctRowSums& out) {
  for (int x = 0; x < 8; ++x) {
    float sum = 0.0f;
    for (int u = 0; u < 8; ++u) sum += basis.c[u][x] * f[u];
    out.sum[x] = sum;
  }
}

[[nodiscard]] std::uint8_t to_pixel(float o) {
  const float shifted = o + 128.0f;
  const double rounded = std::floor(static_cast<double>(shifted) + 0.5);
  if (!(rounded > 0.0)) return 0;  // also catches a value that is not a number
  if (rounded > 255.0) return 255;
  return static_cast<std::uint8_t>(rounded);
}

void idct_block_portable(const float* f, unsigned changed, const IdctRowSums* base_rows,
                         std::uint8_t* out, std::ptrdiff_t stride) {
  const IdctBasis& basis = idct_basis();
  IdctRowSums fresh[8];
  const IdctRowSums* rows[8];
  for (int v = 0; v < 8; ++v) {
    if ((changed >> v) & 1u) {
      row_sums_portable(f + 8 * v, basis, fresh[v]);
      rows[v] = &fresh[v];
    } else {
      rows[v] = &base_rows[v];
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      float sum = 0.0f;
      for (int v = 0; v < 8; ++v) sum += basis.c[v][y] * rows[v]->sum[x];
      out[stride * y + x] = to_pixel(0.25f * sum);
    }
  }
}

#if defined(VORNEX_X86_SIMD)
// Four columns at a time.
inline void row_sums_sse2(const float* f, const IdctBasis& basis, IdctRowSums& out) {
  for (int half = 0; half < 8; half += 4) {
    __m128 sum = _mm_setzero_ps();
    for (int u = 0; u < 8; ++u) {
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(&basis.c[u][half]), _mm_set1_ps(f[u])));
    }
    _mm_store_ps(&out.sum[half], sum);
  }
}

void idct_block_sse2(const float* f, unsigned changed, const IdctRowSums* base_rows,
                     std::uint8_t* out, std::ptrdiff_t stride) {
  const IdctBasis& basis = idct_basis();
  IdctRowSums fresh[8];
  const IdctRowSums* rows[8];
  for (int v = 0; v < 8; ++v) {
    if ((changed >> v) & 1u) {
      row_sums_sse2(f + 8 * v, basis, fresh[v]);
      rows[v] = &fresh[v];
    } else {
      rows[v] = &base_rows[v];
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
      for (int v = 0; v < 8; ++v) {
        sum = _mm_add_ps(sum,
                         _mm_mul_ps(_mm_set1_ps(basis.c[v][y]), _mm_load_ps(&rows[v]->sum[half])));
      }
      const __m128 shifted = _mm_add_ps(_mm_mul_ps(quarter, sum), offset);
      const __m128 clamped =
          _mm_min_ps(_mm_max_ps(_mm_add_ps(shifted, half_step), _mm_setzero_ps()), top);
      quads[half / 4] = _mm_cvttps_epi32(clamped);
    }
    const __m128i words = _mm_packs_epi32(quads[0], quads[1]);
    const __m128i bytes = _mm_packus_epi16(words, words);
    alignas(16) std::uint8_t line[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(line), bytes);
    std::memcpy(out + stride * y, line, 8);
  }
}

// Eight columns at a time in 256-bit vectors.
__attribute__((target("avx"))) void idct_block_avx(const float* f, unsigned changed,
                                                   const IdctRowSums* base_rows, std::uint8_t* out,
                                                   std::ptrdiff_t stride) {
  const IdctBasis& basis = idct_basis();
  __m256 rows[8];
#pragma GCC unroll 8
  for (int v = 0; v < 8; ++v) {
    if ((changed >> v) & 1u) {
      __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 8
      for (int u = 0; u < 8; ++u) {
        sum = _mm256_add_ps(
            sum, _mm256_mul_ps(_mm256_load_ps(basis.c[u].data()), _mm256_set1_ps(f[8 * v + u])));
      }
      rows[v] = sum;
    } else {
      rows[v] = _mm256_load_ps(base_rows[v].sum);
    }
  }
  const __m256 quarter = _mm256_set1_ps(0.25f);
  const __m256 offset = _mm256_set1_ps(128.0f);
  const __m256 half_step = _mm256_set1_ps(0.5f);
  const __m256 top = _mm256_set1_ps(255.0f);
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) {
    __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v) {
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(basis.c[v][y]), rows[v]));
    }
    const __m256 shifted = _mm256_add_ps(_mm256_mul_ps(quarter, sum), offset);
    const __m256 clamped =
        _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(shifted, half_step), _mm256_setzero_ps()), top);
    const __m256i whole = _mm256_cvttps_epi32(clamped);
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extractf128_si256(whole, 1));
    const __m128i bytes = _mm_packus_epi16(words, words);
    const long long eight = _mm_cvtsi128_si64(bytes);  // the first pixel in the low byte
    std::memcpy(out + stride * y, &eight, 8);
  }
}
#endif

// ---- The HFD running sums ----

void running_byte_sums_portable(unsigned char* dst, std::int32_t first, std::int32_t count) {
  unsigned char previous = dst[first - 1];
  for (std::int32_t i = first; i < count; ++i) {
    previous = static_cast<unsigned char>(previous + dst[i]);
    dst[i] = previous;
  }
}

#if defined(VORNEX_X86_SIMD)
// Sixteen at a time: the running sums inside a block by four shifted adds, then the last
// pixel before the block added to all of them. Returns where it stopped.
std::int32_t running_byte_sums_sse2(unsigned char* dst, std::int32_t count) {
  std::int32_t i = 1;
  __m128i carry = _mm_set1_epi8(static_cast<char>(dst[0]));
  for (; i + 16 <= count; i += 16) {
    __m128i x;
    std::memcpy(&x, dst + i, sizeof x);
    x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi8(x, carry);
    std::memcpy(dst + i, &x, sizeof x);
    // The block's last byte in every byte.
    const __m128i high = _mm_unpackhi_epi8(x, x);
    const __m128i words = _mm_shufflehi_epi16(high, 0xFF);
    carry = _mm_unpackhi_epi64(words, words);
  }
  return i;
}
#endif

}  // namespace

void idct_row_sums(const float* f, IdctRowSums& out) {
#if defined(VORNEX_X86_SIMD)
  if (simd_allows(SimdLevel::kSse2)) {
    row_sums_sse2(f, idct_basis(), out);
    return;
  }
#endif
  row_sums_portable(f, idct_basis(), out);
}

IdctBlockForm idct_block_form() {
#if defined(VORNEX_X86_SIMD)
  const SimdLevel level = simd_level();
  if (level >= SimdLevel::kAvx) return idct_block_avx;
  if (level >= SimdLevel::kSse2) return idct_block_sse2;
#endif
  return idct_block_portable;
}

void idct_block(const float* f, unsigned changed, const IdctRowSums* base_rows, std::uint8_t* out,
                std::ptrdiff_t stride) {
  idct_block_form()(f, changed, base_rows, out, stride);
}

void running_byte_sums(unsigned char* dst, std::int32_t count) {
  if (count < 2) return;
  std::int32_t i = 1;
#if defined(VORNEX_X86_SIMD)
  if (simd_allows(SimdLevel::kSse2)) i = running_byte_sums_sse2(dst, count);
#endif
  running_byte_sums_portable(dst, i, count);
}

}  // namespace vornex::kernels
