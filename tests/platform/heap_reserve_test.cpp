// A reserve is memory made present on another thread and handed back to the heap:
// the next block of about its size costs the caller no page faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/heap_reserve.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_WITHOUT_GLIBC_HEAP() GTEST_SKIP() << "the sanitizer's allocator takes no heap settings"
#else
#define SKIP_WITHOUT_GLIBC_HEAP()
#endif

long ThreadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Page faults this thread takes writing every page of a new block of bytes.
long FaultsTouchingNewBlock(std::size_t bytes) {
  const long page = sysconf(_SC_PAGESIZE);
  const long before = ThreadPageFaults();
  auto *block = static_cast<volatile char *>(std::malloc(bytes));
  EXPECT_NE(block, nullptr);
  for (std::size_t at = 0; block && at < bytes; at += static_cast<std::size_t>(page))
    block[at] = 1;
  const long faults = ThreadPageFaults() - before;
  std::free(const_cast<char *>(block));
  return faults;
}

TEST(HeapReserve, ABlockAskedForAfterTheReleaseIsAlreadyPresent) {
  SKIP_WITHOUT_GLIBC_HEAP();
  constexpr std::size_t kBytes = std::size_t(12) << 20;
  const long pages = static_cast<long>(kBytes / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  platform::THeapReserve reserve(kBytes + (std::size_t(1) << 20));
  ASSERT_EQ(reserve.Bytes(), kBytes + (std::size_t(1) << 20));
  reserve.WaitPresent();
  reserve.Release();
  // Without the reserve every page of the block faults (checked below with one
  // made when nothing was reserved just before).
  EXPECT_LT(FaultsTouchingNewBlock(kBytes), pages / 8);
}

TEST(HeapReserve, WithoutAReserveANewBlockFaultsPageByPage) {
  // The fault count the reserve is measured against: a block the heap has never
  // handed out is fresh memory.
  constexpr std::size_t kBytes = std::size_t(40) << 20; // past any reserve's size
  const long pages = static_cast<long>(kBytes / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_GT(FaultsTouchingNewBlock(kBytes), pages / 2);
}

TEST(HeapReserve, SizesAndReleases) {
  SKIP_WITHOUT_GLIBC_HEAP();
  platform::THeapReserve none(0);
  EXPECT_EQ(none.Bytes(), 0u);
  none.Release();
  platform::THeapReserve most(platform::THeapReserve::kMostBytes * 4);
  EXPECT_EQ(most.Bytes(), platform::THeapReserve::kMostBytes);
  most.Release();
  most.Release();                                       // a second release does nothing
  platform::THeapReserve dropped(std::size_t(1) << 20); // ends without a release
}

} // namespace
