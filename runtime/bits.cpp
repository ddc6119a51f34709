// Bit inversion of byte buffers.
#include "runtime/bits.h"

#include <cstring>

namespace runtime {

void InvertBytes(void *buf, std::uint32_t count) {
  auto *p = static_cast<unsigned char *>(buf);
  // Whole 32-bit words first (memcpy keeps unaligned buffers legal), then the rest.
  for (std::uint32_t words = count / 4; words > 0; --words, p += 4) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    w = ~w;
    std::memcpy(p, &w, 4);
  }
  for (std::uint32_t rest = count % 4; rest > 0; --rest, ++p)
    *p = static_cast<unsigned char>(~*p);
}

} // namespace runtime
