// 64 pixels of a 1-bit raster row as one word, the leftmost pixel in the top
// bit: rows are most significant bit first, so the bytes load big-endian.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace faximage {

inline uint64_t LoadBig64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little)
    v = __builtin_bswap64(v);
  return v;
}

inline void StoreBig64(uint8_t *p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little)
    v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

} // namespace faximage
