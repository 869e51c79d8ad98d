// Reduction of 16-bit and 32-bit samples to one byte each, in place.
//
// The arithmetic is single precision where the picture's bytes depend on it: every
// quotient is rounded to float when formed, so that the bytes do not depend on the
// compiler's choice of intermediate precision.
#include "driver/scaling.h"

#include <cmath>
#include <cstring>
#include <limits>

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

// Running minimum from 32767 and maximum from 0, as the converter has always started
// them; for samples of 0 to 32767 this is simply the samples' own range.
Range16 range16(const unsigned char* block, std::size_t count, bool as_signed,
                bool skip_sentinel) {
  std::int32_t lo = 32767;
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

}  // namespace

void MinMax16(const unsigned char* samples, std::int32_t lines, std::int32_t line_samples,
              std::int32_t* minimum, std::int32_t* maximum, int signed_flag) {
  const Range16 r = range16(samples, sample_count(lines, line_samples), signed_flag == 1,
                            signed_flag == 1);
  if (minimum != nullptr) *minimum = r.minimum;
  if (maximum != nullptr) *maximum = r.maximum;
}

void MinMaxFloat(const unsigned char* samples, std::int32_t lines, std::int32_t line_samples,
                 float* minimum, float* maximum) {
  const RangeF r = range_float(samples, sample_count(lines, line_samples));
  if (minimum != nullptr) *minimum = r.minimum;
  if (maximum != nullptr) *maximum = r.maximum;
}

namespace vornex {

void reduce16(unsigned char* block, std::size_t count, SampleSign sign) {
  const bool as_signed = sign == SampleSign::kSigned;
  const Range16 r = range16(block, count, as_signed, false);
  const std::int32_t range = r.maximum - r.minimum + 1;
  const float scale = static_cast<float>(range) / 256.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t raw = load_u16(block + 2 * i);
    const std::int32_t v = as_signed ? static_cast<std::int16_t>(raw) : std::int32_t{raw};
    const float f = static_cast<float>(v - r.minimum);
    const float q = f / scale;
    // Each output byte lies at or before the sample it comes from, so this runs in place.
    block[i] = low_byte_of_16(q);
  }
}

void reduce_float(unsigned char* block, std::size_t count) {
  const RangeF r = range_float(block, count);
  const float lo = r.minimum;
  const float hi = r.maximum;
  const double epsilon = static_cast<double>(0.000001f);
  const float range = static_cast<float>(static_cast<double>(hi) - static_cast<double>(lo) + epsilon);
  const float scale = range / 256.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const float v = load_f32(block + 4 * i);
    const float d = v - lo;
    const float q = d / scale;
    // A quotient of exactly 256 comes only from the maximum when the added epsilon was
    // lost in the range; it belongs to the top gray level, not to 0.
    block[i] = q == 256.0f ? 255 : low_byte_of(q);
  }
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
