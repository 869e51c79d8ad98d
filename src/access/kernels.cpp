// The object access library's fast kernels: previous-pixel decoding eight bytes at a
// time, with SSE2 and, where the processor has it, with the SSSE3 byte shuffle.
#include "access/detail/kernels.h"

#include <array>
#include <bit>
#include <cstring>

#include "common/simd.h"

#if defined(VORNEX_X86_SIMD)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace vornex::kernels {

#if defined(VORNEX_X86_SIMD)
namespace {

// The layout of eight bytes of previous-pixel data, found from which of them are 255 and
// how many of them (0 to 2) finish an escape begun before: the bytes that start a sample,
// those of them that are escapes, and how many bytes after the eight the last escape takes.
struct GroupLayout {
  std::uint8_t starts;
  std::uint8_t escapes;
  std::uint8_t carry;
};
constexpr std::array<std::array<GroupLayout, 256>, 3> kGroupLayouts = [] {
  std::array<std::array<GroupLayout, 256>, 3> table{};
  for (int carry = 0; carry < 3; ++carry) {
    for (int mask = 0; mask < 256; ++mask) {
      GroupLayout g{0, 0, 0};
      int at = carry;
      while (at < 8) {
        g.starts = static_cast<std::uint8_t>(g.starts | 1 << at);
        if ((mask >> at & 1) != 0) {
          g.escapes = static_cast<std::uint8_t>(g.escapes | 1 << at);
          at += 3;
        } else {
          at += 1;
        }
      }
      g.carry = static_cast<std::uint8_t>(at - 8);
      table[static_cast<std::size_t>(carry)][static_cast<std::size_t>(mask)] = g;
    }
  }
  return table;
}();

// Eight bytes of previous-pixel data at a time. Their layout comes from kGroupLayouts, by
// which of them are 255 and how many finish the escape before, so that finding the next
// sample's place waits on nothing but that table. In 16-bit lanes: each place's difference
// and the absolute value of the two bytes after it; the running sum of the differences of
// the plain samples; at each escape the value it sets, less that sum there, carried to the
// places after it (the value before the eight at first). Each sample is its place's
// carried value plus the running sum: the same values modulo 2^16 as one at a time.
struct GroupValues {
  __m128i values;      // the value at every place (places that start no sample included)
  std::uint16_t last;  // the last sample's value
};

inline __attribute__((always_inline)) __m128i lanes_of(unsigned bits) {
  const __m128i lane_bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(static_cast<short>(bits)), lane_bits),
                         lane_bits);
}

inline __attribute__((always_inline)) GroupValues group_values(__m128i raw, const GroupLayout& g,
                                                               std::int16_t previous) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i difference = _mm_sub_epi16(_mm_unpacklo_epi8(raw, zero), _mm_set1_epi16(127));
  const __m128i absolute =
      _mm_or_si128(_mm_slli_epi16(_mm_unpacklo_epi8(_mm_srli_si128(raw, 1), zero), 8),
                   _mm_unpacklo_epi8(_mm_srli_si128(raw, 2), zero));
  const __m128i escapes = lanes_of(g.escapes);
  const __m128i plain = _mm_andnot_si128(escapes, lanes_of(g.starts));
  __m128i sum = _mm_and_si128(difference, plain);
  sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 2));
  sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 4));
  sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 8));
  __m128i base = _mm_and_si128(escapes, _mm_sub_epi16(absolute, sum));
  __m128i reached = escapes;
  base = _mm_or_si128(base, _mm_andnot_si128(reached, _mm_slli_si128(base, 2)));
  reached = _mm_or_si128(reached, _mm_slli_si128(reached, 2));
  base = _mm_or_si128(base, _mm_andnot_si128(reached, _mm_slli_si128(base, 4)));
  reached = _mm_or_si128(reached, _mm_slli_si128(reached, 4));
  base = _mm_or_si128(base, _mm_andnot_si128(reached, _mm_slli_si128(base, 8)));
  reached = _mm_or_si128(reached, _mm_slli_si128(reached, 8));
  // Every place at or after an escape is known without the value before the eight; the
  // last lane holds the last sample's value (no sample starts after it).
  const __m128i known = _mm_add_epi16(base, sum);
  const auto last_known = static_cast<std::uint16_t>(_mm_extract_epi16(known, 7));
  return {_mm_add_epi16(known, _mm_andnot_si128(reached, _mm_set1_epi16(previous))),
          static_cast<std::uint16_t>(last_known +
                                     (g.escapes != 0 ? 0u : static_cast<std::uint16_t>(previous)))};
}

// Eight bytes a step while sixteen are left and eight samples fit: the samples are written
// from `out` + 2 * `count` on, `count` and `previous` kept up to date. Returns the place
// of the next sample. Each sample is written where the next is written too unless its
// place starts a sample.
std::size_t previous_pixel_groups_sse2(const std::uint8_t* p, std::size_t n, std::size_t i,
                                       unsigned char* out, std::int32_t capacity,
                                       std::int32_t& count, std::int16_t& previous) {
  const __m128i escape_byte = _mm_set1_epi8(static_cast<char>(kPreviousPixelEscape));
  unsigned carry = 0;  // bytes of an escape at the start of the next eight
  while (i + 16 <= n && capacity - count >= 8) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, escape_byte))) & 0xFFu;
    const GroupLayout g = kGroupLayouts[carry][mask];
    const GroupValues v = group_values(raw, g, previous);
    unsigned char* at = out + std::size_t{2} * static_cast<std::size_t>(count);
    std::uint32_t made = 0;
    const std::uint16_t samples[8] = {static_cast<std::uint16_t>(_mm_extract_epi16(v.values, 0)),
                                      static_cast<std::uint16_t>(_mm_extract_epi16(v.values, 1)),
                                      static_cast<std::uint16_t>(_mm_extract_epi16(v.values, 2)),
                                      static_cast<std::uint16_t>(_mm_extract_epi16(v.values, 3)),
                                      static_cast<std::uint16_t>(_mm_extract_epi16(v.values, 4)),
                                      static_cast<std::uint16_t>(_mm_extract_epi16(v.values, 5)),
                                      static_cast<std::uint16_t>(_mm_extract_epi16(v.values, 6)),
                                      static_cast<std::uint16_t>(_mm_extract_epi16(v.values, 7))};
    for (int k = 0; k < 8; ++k) {
      std::memcpy(at + std::size_t{2} * made, &samples[k], 2);
      made += (g.starts >> k) & 1u;
    }
    previous = static_cast<std::int16_t>(v.last);
    count += static_cast<std::int32_t>(made);
    carry = g.carry;
    i += 8;
  }
  return i + carry;
}

// For each set of places that start samples, the byte shuffle that moves their lanes to
// the front in order (the rest zero).
constexpr std::array<std::array<std::uint8_t, 16>, 256> kCompaction = [] {
  std::array<std::array<std::uint8_t, 16>, 256> table{};
  for (unsigned starts = 0; starts < 256; ++starts) {
    std::array<std::uint8_t, 16> shuffle{};
    shuffle.fill(0x80);
    int to = 0;
    for (int k = 0; k < 8; ++k) {
      if ((starts >> k & 1u) == 0) continue;
      shuffle[static_cast<std::size_t>(2 * to)] = static_cast<std::uint8_t>(2 * k);
      shuffle[static_cast<std::size_t>(2 * to + 1)] = static_cast<std::uint8_t>(2 * k + 1);
      ++to;
    }
    table[starts] = shuffle;
  }
  return table;
}();

// previous_pixel_groups_sse2 with the samples moved together by one byte shuffle and
// written with one store (processors with SSSE3).
__attribute__((target("ssse3"))) std::size_t previous_pixel_groups_ssse3(
    const std::uint8_t* p, std::size_t n, std::size_t i, unsigned char* out, std::int32_t capacity,
    std::int32_t& count, std::int16_t& previous) {
  const __m128i escape_byte = _mm_set1_epi8(static_cast<char>(kPreviousPixelEscape));
  unsigned carry = 0;
  while (i + 16 <= n && capacity - count >= 8) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, escape_byte))) & 0xFFu;
    const GroupLayout g = kGroupLayouts[carry][mask];
    const GroupValues v = group_values(raw, g, previous);
    const __m128i shuffle =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompaction[g.starts].data()));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + std::size_t{2} * static_cast<std::size_t>(count)),
        _mm_shuffle_epi8(v.values, shuffle));
    previous = static_cast<std::int16_t>(v.last);
    count += std::popcount(static_cast<unsigned>(g.starts));
    carry = g.carry;
    i += 8;
  }
  return i + carry;
}

}  // namespace
#endif

std::size_t previous_pixel_groups(const std::uint8_t* p, std::size_t n, std::size_t i,
                                  unsigned char* out, std::int32_t capacity, std::int32_t& count,
                                  std::int16_t& previous) {
  if (i + 16 > n || capacity - count < 8) return i;
#if defined(VORNEX_X86_SIMD)
  if (simd_allows(SimdLevel::kSsse3)) {
    return previous_pixel_groups_ssse3(p, n, i, out, capacity, count, previous);
  }
  if (simd_allows(SimdLevel::kSse2)) {
    return previous_pixel_groups_sse2(p, n, i, out, capacity, count, previous);
  }
#else
  (void)p;
  (void)out;
  (void)previous;
#endif
  return i;
}

}  // namespace vornex::kernels
