// Reduction of 16-bit and 32-bit samples to one byte each, in place.
#ifndef VORNEX_DRIVER_SCALING_H
#define VORNEX_DRIVER_SCALING_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace vornex::driver {

// Minimum and maximum of a block of native 16-bit samples. signed_flag 1 reads them as
// signed values (and then a sample of -32700 or below never becomes the minimum); any
// other value reads them as unsigned. The running maximum starts at 0 and the running
// minimum at 32767.
void MinMax16(const unsigned char* samples, std::int32_t lines, std::int32_t line_samples,
              std::int32_t* minimum, std::int32_t* maximum, int signed_flag);

// Minimum and maximum of a block of native single-precision samples. The running maximum
// starts at 0.0 and the running minimum at 999999.0; values of -2147483008.0 or below never
// become the minimum, and values that are not numbers never become either.
void MinMaxFloat(const unsigned char* samples, std::int32_t lines, std::int32_t line_samples,
                 float* minimum, float* maximum);

}  // namespace vornex::driver

namespace vornex {

enum class SampleSign { kUnsigned, kSigned };

// Reduces count native 16-bit samples to bytes at the start of the same block by the
// linear map from the samples' minimum onto 0..255.
void reduce16(unsigned char* block, std::size_t count, SampleSign sign);

// Reduces count native single-precision samples to bytes in place.
void reduce_float(unsigned char* block, std::size_t count);

// The same reductions in two steps, so that rows can be reduced just before they are
// compressed: the map found from the whole block, then runs of samples reduced in place
// (sample i to byte i). Runs taken front to back give the very bytes of the one-step
// forms.
struct Reduction16 {
  bool as_signed = false;
  std::int32_t minimum = 0;
  float scale = 0.0f;
  bool use_table = false;  // byte_of holds the byte of every raw value
  std::array<unsigned char, 65536> byte_of{};
};
[[nodiscard]] Reduction16 prepare_reduce16(const unsigned char* block, std::size_t count,
                                           SampleSign sign);
void reduce16_run(unsigned char* block, std::size_t first, std::size_t count,
                  const Reduction16& map);

struct ReductionFloat {
  float minimum;
  float scale;
};
[[nodiscard]] ReductionFloat prepare_reduce_float(const unsigned char* block, std::size_t count);
void reduce_float_run(unsigned char* block, std::size_t first, std::size_t count,
                      const ReductionFloat& map);

// Reduces count native 32-bit integers to bytes in place by the exact linear map
// (v - min) * 256 / (max - min + 1) computed in 64-bit integers.
void reduce_int32(unsigned char* block, std::size_t count, SampleSign sign);

// The same maps with the range found in pieces: the range of each run of samples (the
// running ends start where the one-block forms start theirs, so the least of the runs'
// minimums and the greatest of their maximums are the whole block's), then the map
// made from the combined ends.
struct Range16Seen {
  std::int32_t minimum;
  std::int32_t maximum;
};
[[nodiscard]] Range16Seen range16_of(const unsigned char* samples, std::size_t count,
                                     SampleSign sign);
// `total` is the number of samples the map will reduce: a large band gets a table.
[[nodiscard]] Reduction16 reduction16_for(std::int32_t minimum, std::int32_t maximum,
                                          SampleSign sign, std::size_t total);

struct RangeFloatSeen {
  float minimum;
  float maximum;
};
[[nodiscard]] RangeFloatSeen range_float_of(const unsigned char* samples, std::size_t count);
[[nodiscard]] ReductionFloat reduction_float_for(float minimum, float maximum);

// The range of a run of native 32-bit integers (count of at least 1).
struct RangeInt32Seen {
  std::int64_t minimum;
  std::int64_t maximum;
};
[[nodiscard]] RangeInt32Seen range_int32_of(const unsigned char* samples, std::size_t count,
                                            SampleSign sign);
// Reduces count native 32-bit integers in place by the map from `minimum` to `maximum`.
void reduce_int32_run(unsigned char* block, std::size_t count, SampleSign sign,
                      std::int64_t minimum, std::int64_t maximum);

}  // namespace vornex

#endif  // VORNEX_DRIVER_SCALING_H
