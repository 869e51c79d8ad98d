// Reduction of 16-bit and 32-bit samples to one byte each, in place.
//
// The arithmetic is single precision where the picture's bytes depend on it: every
// quotient is rounded to float when formed, so that the bytes do not depend on the
// compiler's choice of intermediate precision.
#include "driver/scaling.h"

#include <array>
#include <cstring>
#include <memory>

#include "common/bytes.h"
#include "driver/detail/kernels.h"

namespace {

using vornex::load_f32;
using vornex::load_u16;

std::size_t sample_count(std::int32_t lines, std::int32_t line_samples) {
  if (lines <= 0 || line_samples <= 0) return 0;
  return static_cast<std::size_t>(lines) * static_cast<std::size_t>(line_samples);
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
Range16 range16(const unsigned char* block, std::size_t count, bool as_signed, bool skip_sentinel,
                std::int32_t low_start) {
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

// The range search one sample at a time, as MinMaxFloat returns it (the driver's kernel
// may differ in the sign of a zero minimum). Comparisons with a value that is not a
// number are false, so such a sample never becomes either end.
vornex::kernels::RangeFloat range_float(const unsigned char* block, std::size_t count) {
  using vornex::kernels::kRealMinimumFloor;
  float lo = vornex::kernels::kRealMinimumStart;
  float hi = vornex::kernels::kRealMaximumStart;
  for (std::size_t i = 0; i < count; ++i) {
    const float v = load_f32(block + 4 * i);
    if (v > hi) hi = v;
    if (v < lo && v > kRealMinimumFloor) lo = v;
  }
  return {lo, hi};
}

// The byte of a 16-bit sample as the reduction computes it.
unsigned char reduced16(std::uint16_t raw, bool as_signed, std::int32_t minimum, float scale) {
  const std::int32_t v = as_signed ? static_cast<std::int16_t>(raw) : std::int32_t{raw};
  const float f = static_cast<float>(v - minimum);
  const float q = f / scale;
  return low_byte_of_16(q);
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
  const vornex::kernels::RangeFloat r = range_float(samples, sample_count(lines, line_samples));
  if (minimum != nullptr) *minimum = r.minimum;
  if (maximum != nullptr) *maximum = r.maximum;
}

namespace vornex {

Range16Seen range16_of(const unsigned char* samples, std::size_t count, SampleSign sign) {
  const bool as_signed = sign == SampleSign::kSigned;
  const kernels::Range16 r =
      kernels::range16(samples, count, as_signed, reduction_low_start(as_signed));
  return {r.minimum, r.maximum};
}

Reduction16 reduction16_for(std::int32_t minimum, std::int32_t maximum, SampleSign sign,
                            std::size_t total) {
  Reduction16 r;
  r.as_signed = sign == SampleSign::kSigned;
  r.minimum = minimum;
  const std::int32_t range = maximum - minimum + 1;
  r.scale = static_cast<float>(range) / 256.0f;
  // A 16-bit sample has 65536 possible values: for a large image the byte of each, worked
  // out once by the very formula, replaces the division of every sample.
  if (total >= 4 * r.byte_of.size()) {
    r.use_table = true;
    for (std::size_t raw = 0; raw < r.byte_of.size(); ++raw) {
      r.byte_of[raw] = reduced16(static_cast<std::uint16_t>(raw), r.as_signed, r.minimum, r.scale);
    }
  }
  return r;
}

Reduction16 prepare_reduce16(const unsigned char* block, std::size_t count, SampleSign sign) {
  const Range16Seen range = range16_of(block, count, sign);
  return reduction16_for(range.minimum, range.maximum, sign, count);
}

void reduce16_run(unsigned char* block, std::size_t first, std::size_t count,
                  const Reduction16& r) {
  // Each output byte lies at or before the sample it comes from, so this runs in place
  // when the runs go front to back.
  const std::size_t end = first + count;
  const std::size_t done = kernels::reduce16(block, first, count, r.as_signed, r.minimum, r.scale);
  if (r.use_table) {
    for (std::size_t i = done; i < end; ++i) block[i] = r.byte_of[load_u16(block + 2 * i)];
    return;
  }
  for (std::size_t i = done; i < end; ++i) {
    block[i] = reduced16(load_u16(block + 2 * i), r.as_signed, r.minimum, r.scale);
  }
}

void reduce16(unsigned char* block, std::size_t count, SampleSign sign) {
  const auto r = std::make_unique<Reduction16>(prepare_reduce16(block, count, sign));
  reduce16_run(block, 0, count, *r);
}

RangeFloatSeen range_float_of(const unsigned char* samples, std::size_t count) {
  const kernels::RangeFloat r = kernels::range_float(samples, count);
  return {r.minimum, r.maximum};
}

ReductionFloat reduction_float_for(float minimum, float maximum) {
  const double epsilon = static_cast<double>(0.000001f);
  const float range =
      static_cast<float>(static_cast<double>(maximum) - static_cast<double>(minimum) + epsilon);
  return {minimum, range / 256.0f};
}

ReductionFloat prepare_reduce_float(const unsigned char* block, std::size_t count) {
  const RangeFloatSeen range = range_float_of(block, count);
  return reduction_float_for(range.minimum, range.maximum);
}

void reduce_float_run(unsigned char* block, std::size_t first, std::size_t count,
                      const ReductionFloat& r) {
  kernels::reduce_float(block, first, count, r.minimum, r.scale);
}

void reduce_float(unsigned char* block, std::size_t count) {
  reduce_float_run(block, 0, count, prepare_reduce_float(block, count));
}

namespace {

std::int64_t load_int32(const unsigned char* block, std::size_t i, bool as_signed) {
  std::uint32_t raw;
  std::memcpy(&raw, block + 4 * i, sizeof raw);
  return as_signed ? std::int64_t{static_cast<std::int32_t>(raw)} : std::int64_t{raw};
}

}  // namespace

RangeInt32Seen range_int32_of(const unsigned char* samples, std::size_t count, SampleSign sign) {
  const bool as_signed = sign == SampleSign::kSigned;
  std::int64_t lo = load_int32(samples, 0, as_signed);
  std::int64_t hi = lo;
  for (std::size_t i = 1; i < count; ++i) {
    const std::int64_t v = load_int32(samples, i, as_signed);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return {lo, hi};
}

void reduce_int32_run(unsigned char* block, std::size_t count, SampleSign sign,
                      std::int64_t minimum, std::int64_t maximum) {
  const bool as_signed = sign == SampleSign::kSigned;
  const std::int64_t span = maximum - minimum + 1;  // at most 2^32, so (v - lo) * 256 fits
  for (std::size_t i = 0; i < count; ++i) {
    block[i] = static_cast<unsigned char>((load_int32(block, i, as_signed) - minimum) * 256 / span);
  }
}

void reduce_int32(unsigned char* block, std::size_t count, SampleSign sign) {
  if (count == 0) return;
  const RangeInt32Seen range = range_int32_of(block, count, sign);
  reduce_int32_run(block, count, sign, range.minimum, range.maximum);
}

}  // namespace vornex
