// Whole-run conversions for the number format pairs that images use: integer byte-order
// swaps, IEEE to little-endian IEEE, and VAX F/D/G to IEEE. Each gives, value for value,
// the bytes and statistics of the bit-level engine, which stays the reference for every
// other pair. Private to the conversion subsystem.
#ifndef VORNEX_CONVERT_DETAIL_FAST_PATHS_H
#define VORNEX_CONVERT_DETAIL_FAST_PATHS_H

#include <cstddef>
#include <cstdint>

#include "convert/convert.h"

namespace vornex {

enum class FastKind : std::uint8_t {
  kNone,
  kBytesSame,      // equal sizes, same byte order: integers, or IEEE reals of one order
  kBytesReversed,  // equal sizes, opposite byte order: integers, or IEEE <-> little-endian IEEE
  kVaxF,           // VAX F to a 4-byte IEEE real of either order
  kVaxD,           // VAX D to an 8-byte IEEE real of either order
  kVaxG,           // VAX G to an 8-byte IEEE real of either order
};

// A conversion chosen for a pair of descriptions.
struct FastConversion {
  FastKind kind = FastKind::kNone;
  std::uint8_t bytes = 0;  // value size, the same on both sides
  // Integers: the statistic that a value whose most significant byte has its top bit set
  // raises (kNoCounter, kCountTruncation or kCountNegativeToUnsigned), and that byte.
  std::uint8_t top_bit_counter = 0;
  std::uint8_t top_byte = 0;
  // VAX sources: the destination holds its least significant byte first.
  bool dest_little_endian = false;
};

constexpr std::uint8_t kNoCounter = 0;
constexpr std::uint8_t kCountTruncation = 1;
constexpr std::uint8_t kCountNegativeToUnsigned = 2;

// The fast conversion for the pair, or kind kNone when the bit-level engine must do it.
// Both descriptions must already be parsed (parse_binrep_orders).
[[nodiscard]] FastConversion choose_fast_conversion(const RY_BINREP_DESCRIP* src,
                                                    const RY_BINREP_DESCRIP* dst);

// Converts `count` consecutive values of `src` into consecutive values of `dst` and adds to `stats`
// what the bit-level engine would have counted. The two areas must not overlap.
void run_fast_conversion(const FastConversion& how, const unsigned char* src, unsigned char* dst,
                         std::size_t count, ConversionStatistics& stats);

}  // namespace vornex

#endif  // VORNEX_CONVERT_DETAIL_FAST_PATHS_H
