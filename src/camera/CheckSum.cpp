// The fragment checksum: an 8-bit ones'-complement sum over header, data and checksum byte.
#include "camera/detail/checksum.h"

#include "camera/zan.h"

namespace vornex::camera {

bool checksum_passes(std::uint64_t total) {
  while (total >= 256) total = (total & 0xFF) + (total >> 8);
  return total == 0xFF;
}

}  // namespace vornex::camera

int vornex::camera::CheckSum(const std::uint8_t* header, const std::uint8_t* data,
                             std::int64_t data_length, std::uint8_t checksum) {
  const std::uint64_t total = std::uint64_t{checksum} + vornex::camera::byte_sum(header, 62) +
                              vornex::camera::byte_sum(data, data_length);
  return vornex::camera::checksum_passes(total) ? 1 : 0;
}
