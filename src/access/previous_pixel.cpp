// Previous-pixel decompression of image handles' streams. Each sample is the previous one
// plus its byte less 127; the escape byte opens an absolute 16-bit value, high byte first.
// Kept in the object access library, not with the decoders: it reads the library's streams
// and keeps its state in the image handle.
#include "access/detail/previous_pixel.h"

#include <cstdint>
#include <cstring>
#include <span>

#include "access/detail/kernels.h"
#include "access/ry.h"
#include "common/report.h"

namespace {

constexpr const char* kPixels = "RyReadImagePixels";

// The byte that opens an absolute 16-bit value in previous-pixel data.
constexpr std::uint8_t kEscape = vornex::kernels::kPreviousPixelEscape;

using vornex::report;

// Decodes one record of previous-pixel data into `out` (room for `capacity` samples),
// carrying the escape state in the handle. Returns the number of samples decoded.
std::int32_t decode_previous_pixel(image_handle& h, std::span<const std::uint8_t> bytes,
                                   unsigned char* out, std::int32_t capacity) {
  // The state is worked in locals, which the samples written through `out` cannot change.
  std::int32_t count = 0;
  std::int16_t previous = h.previous_value;
  auto high_byte_pending = h.high_byte_pending;
  auto escape_pending = h.escape_pending;
  auto high_byte = h.high_byte;
  auto emit = [&](std::int16_t sample) {
    previous = sample;
    if (count < capacity) {
      std::memcpy(out + std::size_t{2} * static_cast<std::size_t>(count), &sample, 2);
      ++count;
    }
  };
  auto step = [&](std::uint8_t b) {
    if (high_byte_pending != 0) {
      high_byte_pending = 0;
      emit(static_cast<std::int16_t>(static_cast<std::uint16_t>((high_byte << 8) | b)));
    } else if (escape_pending != 0) {
      escape_pending = 0;
      high_byte = b;
      high_byte_pending = 1;
    } else if (b == kEscape) {
      escape_pending = 1;
    } else {
      emit(static_cast<std::int16_t>(static_cast<std::uint16_t>(previous + b - 127)));
    }
  };
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // An escape left open by the record before is finished byte by byte.
  while (i < n && (high_byte_pending != 0 || escape_pending != 0)) step(p[i++]);
  // Then whole samples while all their bytes are in the record: eight bytes a step where
  // the processor has vector instructions, two samples a step after that.
  i = vornex::kernels::previous_pixel_groups(p, n, i, out, capacity, count, previous);
  // Two samples a step while six bytes are left: the second sample's first byte is the
  // byte after the first sample's one or three, and both candidates are read at once, so
  // that each step waits on one read of the position rather than two. Choices are made
  // with masks: a branch on the escapes would be mispredicted at every one of them.
  while (i + 6 <= n && capacity - count >= 2) {
    const std::uint32_t b0 = p[i];
    const std::uint32_t escape0 = 0u - static_cast<std::uint32_t>(b0 == kEscape);
    const std::uint32_t absolute0 = std::uint32_t{p[i + 1]} << 8 | p[i + 2];
    const std::uint32_t first =
        ((absolute0 & escape0) |
         ((static_cast<std::uint32_t>(static_cast<std::uint16_t>(previous)) + b0 - 127) &
          ~escape0)) &
        0xFFFFu;
    const std::size_t at1 = i + 1 + (escape0 & 2u);
    const std::uint32_t b1 =
        (std::uint32_t{p[i + 3]} & escape0) | (std::uint32_t{p[i + 1]} & ~escape0);
    const std::uint32_t escape1 = 0u - static_cast<std::uint32_t>(b1 == kEscape);
    const std::uint32_t absolute1 = std::uint32_t{p[at1 + 1]} << 8 | p[at1 + 2];
    const std::uint32_t second =
        ((absolute1 & escape1) | ((first + b1 - 127) & ~escape1)) & 0xFFFFu;
    i = at1 + 1 + (escape1 & 2u);
    unsigned char* at = out + std::size_t{2} * static_cast<std::size_t>(count);
    const auto first16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(first));
    const auto second16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(second));
    std::memcpy(at, &first16, 2);
    std::memcpy(at + 2, &second16, 2);
    count += 2;
    previous = second16;
  }
  // The last few bytes, byte by byte.
  while (i < n) step(p[i++]);
  h.high_byte_pending = high_byte_pending;
  h.escape_pending = escape_pending;
  h.high_byte = high_byte;
  h.previous_value = previous;
  return count;
}

}  // namespace

namespace vornex::access {

void restart_previous_pixel(image_handle& h) {
  h.buffered_pixels = 0;
  h.current_line = 1;
  h.current_sample = 1;
  h.escape_pending = 0;
  h.high_byte_pending = 0;
  h.high_byte = 0;
  h.previous_value = 0;
}

std::int64_t decode_up_to(RY_Object* record, image_handle& h, std::int64_t target) {
  std::int64_t first = (std::int64_t{h.current_line} - 1) * h.line_samples + h.current_sample -
                       h.buffered_pixels - 1;
  if (target < first) {
    if (RylSeek(record->stream_id, h.file_offset) != 0) {
      report("%s: RylSeek returned error, aborting.", kPixels);
      return -1;
    }
    restart_previous_pixel(h);
    first = 0;
  }
  // The buffer holds two bytes for each byte of a record, so its samples fit 32 bits.
  const auto capacity = static_cast<std::int32_t>(h.buf_size / 2);
  while (h.buffered_pixels == 0 || target >= first + h.buffered_pixels) {
    unsigned char* piece = nullptr;
    std::int32_t got = 0;
    if (RylReadStream(record->stream_id, 0, &piece, -1, &got) != 0) {
      report("%s: RylReadStream returned error, aborting.", kPixels);
      return -1;
    }
    if (got < 0) got = 0;
    if (h.buffered_pixels == 0 && h.escape_pending == 0 && h.high_byte_pending == 0 &&
        (got == 0 || piece[0] != kEscape)) {
      report("%s: first byte in Previous Pixel compressed data was not a 255.", kPixels);
      // The next request starts again from the image's first byte.
      (void)RylSeek(record->stream_id, h.file_offset);
      restart_previous_pixel(h);
      return -1;
    }
    first += h.buffered_pixels;
    h.buffered_pixels = decode_previous_pixel(
        h, std::span<const std::uint8_t>(piece, static_cast<std::size_t>(got)), h.buf, capacity);
    const std::int64_t next = first + h.buffered_pixels;
    h.current_line = static_cast<std::int32_t>(next / h.line_samples + 1);
    h.current_sample = static_cast<std::int32_t>(next % h.line_samples + 1);
  }
  return first;
}

}  // namespace vornex::access
