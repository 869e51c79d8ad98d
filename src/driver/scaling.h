// Reduction of 16-bit and 32-bit samples to one byte each, in place.
#ifndef VORNEX_DRIVER_SCALING_H
#define VORNEX_DRIVER_SCALING_H

#include <cstddef>
#include <cstdint>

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

namespace vornex {

enum class SampleSign { kUnsigned, kSigned };

// Reduces count native 16-bit samples to bytes at the start of the same block by the
// linear map from the samples' minimum onto 0..255.
void reduce16(unsigned char* block, std::size_t count, SampleSign sign);

// Reduces count native single-precision samples to bytes in place.
void reduce_float(unsigned char* block, std::size_t count);

// Reduces count native 32-bit integers to bytes in place by the exact linear map
// (v - min) * 256 / (max - min + 1) computed in 64-bit integers.
void reduce_int32(unsigned char* block, std::size_t count, SampleSign sign);

}  // namespace vornex

#endif  // VORNEX_DRIVER_SCALING_H
