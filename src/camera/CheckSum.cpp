// The fragment checksum: an 8-bit ones'-complement sum over header, data and checksum byte.
#include "camera/zan.h"

int CheckSum(const std::uint8_t* header, const std::uint8_t* data, std::int64_t data_length,
             std::uint8_t checksum) {
  std::uint64_t total = checksum;
  if (header != nullptr) {
    for (int i = 0; i < 62; ++i) total += header[i];
  }
  if (data != nullptr) {
    for (std::int64_t i = 0; i < data_length; ++i) total += data[i];
  }
  while (total >= 256) total = (total & 0xFF) + (total >> 8);
  return total == 0xFF ? 1 : 0;
}
