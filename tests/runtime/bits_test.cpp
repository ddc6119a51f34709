// Byte inversion and the small bit helpers.
#include "runtime/bits.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

// Each count and start pair gets a fresh 24-byte buffer with a varying pattern, inverts count
// bytes from start, then checks that exactly those bytes flipped. Count 0 must leave all bytes as
// they were, and start 3 with count 9 ends at byte 11, well inside the buffer.
TEST(InvertBytes, ChangesExactlyCountBytes) {
  for (std::uint32_t count : {5u, 6u, 2u, 4u, 0u, 9u}) {
    for (std::size_t start : {0u, 1u, 3u}) { // aligned and unaligned starts
      std::array<unsigned char, 24> buf{};
      for (std::size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<unsigned char>(0x11 * (i % 15) + 3);
      const auto before = buf;
      runtime::InvertBytes(buf.data() + start, count);
      for (std::size_t i = 0; i < buf.size(); ++i) {
        bool inside = i >= start && i < start + count;
        EXPECT_EQ(buf[i], inside ? static_cast<unsigned char>(~before[i]) : before[i])
            << "count " << count << " start " << start << " byte " << i;
      }
    }
  }
}

// HasFlag holds when the value and the mask share any bit: 0x6 and 0x3 share 0x2, 0x6 and 0x9
// share none. A zero mask never matches, even against all ones.
TEST(Bits, HasFlagAndOffsetPtr) {
  EXPECT_TRUE(runtime::HasFlag(0x80000001u, 0x80000000u));
  EXPECT_TRUE(runtime::HasFlag(0x6u, 0x3u));
  EXPECT_FALSE(runtime::HasFlag(0x6u, 0x9u));
  EXPECT_FALSE(runtime::HasFlag(0xFFFFFFFFu, 0u));

  std::array<std::uint16_t, 8> words{};
  const std::uint16_t *base = words.data();
  // OffsetPtr moves by bytes whatever the pointee type: 6 bytes over 16-bit words is 3 elements,
  // and -4 from element 3 lands on element 1.
  EXPECT_EQ(runtime::OffsetPtr(base, 6), &words[3]); // bytes, not elements
  EXPECT_EQ(runtime::OffsetPtr(&words[3], -4), &words[1]);
  void *raw = words.data();
  EXPECT_EQ(runtime::OffsetPtr(raw, 2), static_cast<void *>(&words[1]));
}

} // namespace
