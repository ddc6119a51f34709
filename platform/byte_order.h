// Little-endian reading and writing of 16-, 32- and 64-bit numbers in byte
// buffers: the byte order of every file format we read or write (QFF, BMP, PCX,
// DCX, TIFF, DBF, CDX and the string tables).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

// B is any one-byte type: uint8_t, char or std::byte. The memcpy forms compile to
// single loads and stores.
namespace detail {
inline std::uint16_t Swap(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t Swap(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t Swap(std::uint64_t v) { return __builtin_bswap64(v); }
template <class T, class B> T LoadLE(const B *p) {
  static_assert(sizeof(B) == 1);
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big)
    v = Swap(v);
  return v;
}
template <class T, class B> void StoreLE(B *p, T v) {
  static_assert(sizeof(B) == 1);
  if constexpr (std::endian::native == std::endian::big)
    v = Swap(v);
  std::memcpy(p, &v, sizeof v);
}
} // namespace detail

template <class B> std::uint16_t GetLE16(const B *p) { return detail::LoadLE<std::uint16_t>(p); }
template <class B> std::uint32_t GetLE32(const B *p) { return detail::LoadLE<std::uint32_t>(p); }
template <class B> std::uint64_t GetLE64(const B *p) { return detail::LoadLE<std::uint64_t>(p); }
template <class B> void PutLE16(B *p, std::uint16_t v) { detail::StoreLE(p, v); }
template <class B> void PutLE32(B *p, std::uint32_t v) { detail::StoreLE(p, v); }
template <class B> void PutLE64(B *p, std::uint64_t v) { detail::StoreLE(p, v); }

// A number of 1 to 4 bytes, least significant first (GetLE) or most
// significant first (GetBE, for big-endian TIFF files).
template <class B> std::uint32_t GetLE(const B *p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= std::uint32_t(std::to_integer<std::uint8_t>(std::byte(p[i]))) << (8 * i);
  return v;
}
template <class B> std::uint32_t GetBE(const B *p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v = v << 8 | std::to_integer<std::uint8_t>(std::byte(p[i]));
  return v;
}

} // namespace platform
