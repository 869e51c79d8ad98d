// The driver's fast kernels: the range of a sample block and the reduction of real
// samples to bytes, each in a portable form and, where the processor has them, with vector
// instructions; which form runs is chosen by vornex::simd_level(). Every form gives the
// same results. Private to the driver.
#ifndef VORNEX_DRIVER_DETAIL_KERNELS_H
#define VORNEX_DRIVER_DETAIL_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace vornex::kernels {

struct Range16 {
  std::int32_t minimum;
  std::int32_t maximum;
};

// The range of `count` native 16-bit samples, read as signed or unsigned values: a running
// maximum from 0 and a running minimum from `low_start`, each taking only strictly larger
// or smaller samples.
[[nodiscard]] Range16 range16(const unsigned char* block, std::size_t count, bool as_signed,
                              std::int32_t low_start);

// Reduces native 16-bit samples `first` to `first` + `count` - 1 of `block` to bytes in
// place (sample i to byte i), as far as a vector form can: the low 8 bits of
// (v - minimum) / scale truncated toward zero, with v the sample read as a signed or
// unsigned value, v - minimum converted to single precision and the quotient rounded to
// it. Every sample must lie within the range the minimum and scale were found from (the
// quotients then lie in [0, 256)). Returns the index of the first sample not reduced
// (`first` when no vector form may run): the caller reduces the rest. Runs taken front to
// back never overwrite a sample before it is read.
[[nodiscard]] std::size_t reduce16(unsigned char* block, std::size_t first, std::size_t count,
                                   bool as_signed, std::int32_t minimum, float scale);

// Where the range of real samples starts, and the floor at or below which a sample never
// becomes the minimum.
inline constexpr float kRealMinimumStart = 999999.0f;
inline constexpr float kRealMaximumStart = 0.0f;
inline constexpr float kRealMinimumFloor = -2147483008.0f;

struct RangeFloat {
  float minimum;
  float maximum;
};

// The range of `count` native single-precision samples: a running maximum from 0.0 and a
// running minimum from 999999.0, each taking only strictly larger or smaller samples, the
// minimum only samples above the floor; a value that is not a number takes no part. Only
// the sign of a zero minimum may differ from a search one sample at a time (which keeps
// the first of +0 and -0): no reduction byte depends on it.
[[nodiscard]] RangeFloat range_float(const unsigned char* block, std::size_t count);

// Reduces native single-precision samples `first` to `first` + `count` - 1 of `block` to
// bytes in place (sample i to byte i): the low 8 bits of (v - minimum) / scale truncated
// toward zero, each step rounded to single precision; a quotient of exactly 256 gives 255,
// one that is not a number or lies beyond the 64-bit integer range gives 0. Runs taken
// front to back never overwrite a sample before it is read.
void reduce_float(unsigned char* block, std::size_t first, std::size_t count, float minimum,
                  float scale);

}  // namespace vornex::kernels

#endif  // VORNEX_DRIVER_DETAIL_KERNELS_H
