// The memory of the tables' lists: a list costs what it uses, and a long one lies
// on huge-page boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <unistd.h>

#include "xbase/cdx_index.h"

namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The resident memory a list adds: room for capacity bytes, the first used of
// them written.
long ListCostKiB(std::size_t capacity, std::size_t used) {
  const long before = ResidentKiB();
  xbase::BulkVector<std::uint8_t> list;
  list.reserve(capacity);
  list.resize(used);
  std::fill(list.begin(), list.end(), std::uint8_t(1));
  return ResidentKiB() - before;
}

// A short table's lists cost what they hold, not a huge page each; a long list
// costs what is used of it, whatever was reserved, give or take the last huge page.
TEST(BulkMemory, AListCostsWhatItUses) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;
  struct Case {
    const char *name;
    std::size_t capacity, used;
    long mostKiB;
  } cases[] = {
      {"64 KiB", 64 * kKiB, 64 * kKiB, 512},
      {"1 MiB reserved, 64 KiB used", kMiB, 64 * kKiB, 512},
      {"3 MiB", 3 * kMiB, 3 * kMiB, 3 * 1024 + 512},
      {"32 MiB reserved, 1 MiB used", 32 * kMiB, kMiB, 3 * 1024 + 512},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(ListCostKiB(c.capacity, c.used), c.mostKiB);
  }
}

TEST(BulkMemory, ALongListLiesOnHugePageBoundaries) {
  xbase::BulkVector<std::uint32_t> list(std::size_t(3) << 20); // 12 MiB
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list.data()) % (std::size_t(2) << 20), 0u);
  std::fill(list.begin(), list.end(), 7u);
  list.resize(list.size() * 2); // moved to a new mapping, the old one let go
  EXPECT_EQ(list[(std::size_t(3) << 20) - 1], 7u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list.data()) % (std::size_t(2) << 20), 0u);
}

} // namespace
