// The buffered bit reader of the transform coding: bit 0 of each byte comes first.
#include "camera/detail/state.h"
#include "camera/zan.h"
#include "common/base.h"

// Hands out a byte buffer as fields of up to 24 bits. initBits makes the reader, which keeps the
// caller's data pointer and not a copy, and readBits tops up an accumulator whose low bit is the
// next one due. The reader comes from RyMalloc, so its owner releases it with RyFree.
vornex::camera::bitStruct* vornex::camera::initBits(const std::uint8_t* data, std::int64_t length,
                                                    int* error) {
  auto* bits = static_cast<bitStruct*>(RyMalloc(static_cast<std::int64_t>(sizeof(bitStruct))));
  if (bits == nullptr) {
    if (error != nullptr) *error = 1028;
    vornex::camera::camera_message("read_zan initBits: Unable to allocate bit structure, error %d",
                                   1028);
    return nullptr;
  }
  bits->accumulator = 0;
  bits->bit_count = 0;
  bits->next_byte = 0;
  bits->data = data;
  bits->length = data != nullptr && length > 0 ? length : 0;
  return bits;
}

// *error is written only on failure and never cleared here. A null reader or a count of zero or
// less gives 0 without an error.
std::int32_t vornex::camera::readBits(int n, bitStruct* bits, int* error) {
  int local = 0;
  if (error == nullptr) error = &local;
  if (n > 24) {
    *error = 1022;
    vornex::camera::camera_message(
        "read_zan readBits: Was asked for more than 24 bits: %d, error %d", n, 1022);
    return 0;
  }
  if (n <= 0 || bits == nullptr) return 0;
  if (bits->bit_count < n) {
    // A byte enters at a shift of at most 23, so the count peaks at 31 bits.
    while (bits->bit_count < 24 && bits->next_byte < bits->length) {
      bits->accumulator |= std::uint32_t{bits->data[bits->next_byte++]} << bits->bit_count;
      bits->bit_count += 8;
    }
    // The data is never read again from its start: a read past its end fails.
    if (bits->bit_count < n) {
      *error = 1031;
      vornex::camera::camera_message("read_zan readbits: Unable to read %d bits, error %d", n,
                                     1031);
      return 0;
    }
  }
  // With 0xB5 held, n = 3 returns 5 and leaves 0x16.
  const std::uint32_t value = bits->accumulator & ((std::uint32_t{1} << n) - 1u);
  bits->accumulator >>= n;
  bits->bit_count -= n;
  return static_cast<std::int32_t>(value);
}
