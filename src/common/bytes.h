// Byte loads and stores by shifts, independent of the host's byte order (the compiler turns
// them into single loads and stores), and loads of values in the host's own order.
#ifndef VORNEX_COMMON_BYTES_H
#define VORNEX_COMMON_BYTES_H

#include <cstdint>
#include <cstring>

namespace vornex {

inline std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint16_t load_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

inline std::uint64_t load_le64(const std::uint8_t* p) {
  return std::uint64_t{load_le32(p)} | std::uint64_t{load_le32(p + 4)} << 32;
}
template <bool LittleEndian>
inline void store32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (LittleEndian) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
  } else {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
  }
}
template <bool LittleEndian>
inline void store64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (LittleEndian) {
    store32<true>(p, static_cast<std::uint32_t>(v));
    store32<true>(p + 4, static_cast<std::uint32_t>(v >> 32));
  } else {
    store32<false>(p, static_cast<std::uint32_t>(v >> 32));
    store32<false>(p + 4, static_cast<std::uint32_t>(v));
  }
}

// A value stored in the host's own byte order, from any alignment.
inline std::uint16_t load_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline float load_f32(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace vornex

#endif  // VORNEX_COMMON_BYTES_H
