// Small bit and byte helpers of the serial and image layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace runtime {

// True when any bit of mask is set in flags.
inline bool HasFlag(std::uint32_t flags, std::uint32_t mask) { return (flags & mask) != 0; }

// p advanced by offset bytes (negative goes back), whatever p points to: raster
// lines are addressed by byte offsets.
template <class T> T *OffsetPtr(T *p, std::ptrdiff_t offset) {
  using Byte = std::conditional_t<std::is_const_v<T>, const std::byte, std::byte>;
  return reinterpret_cast<T *>(reinterpret_cast<Byte *>(p) + offset);
}

// Replaces each of the count bytes at buf with its bitwise complement (black
// and white swap in a raster line); no byte outside the range is touched.
void InvertBytes(void *buf, std::uint32_t count);

} // namespace runtime
