#include "platform/heap_reserve.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <system_error>
#include <unistd.h>

namespace platform {

THeapReserve::THeapReserve(std::size_t bytes) {
  bytes = std::min(bytes, kMostBytes);
  if (bytes == 0)
    return;
  // Blocks this large would otherwise be mapped afresh, and a freed one given back
  // at once: the heap is told to serve them and keep what is freed.
  const int most = static_cast<int>(kMostBytes);
  if (mallopt(M_MMAP_THRESHOLD, most) != 1 || mallopt(M_TRIM_THRESHOLD, 2 * most) != 1)
    return;
  block_ = static_cast<char *>(std::malloc(bytes));
  if (!block_)
    return;
  bytes_ = bytes;
  try {
    toucher_ = std::thread([this, block = block_, bytes] {
      // On a busy machine the caller may want the memory before it is all present:
      // it is let go at once, not waited for.
      constexpr std::size_t kPagesAtATime = 64;
      const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      for (std::size_t at = 0; at < bytes && !stop_.load(std::memory_order_relaxed);)
        for (std::size_t n = 0; n < kPagesAtATime && at < bytes; ++n, at += page)
          block[at] = 0;
    });
  } catch (const std::system_error &) {
    // No thread: the memory goes back untouched and costs what it would have.
  }
}

THeapReserve::~THeapReserve() { Release(); }

void THeapReserve::WaitPresent() {
  if (toucher_.joinable())
    toucher_.join();
}

void THeapReserve::Release() {
  stop_.store(true, std::memory_order_relaxed);
  if (toucher_.joinable())
    toucher_.join();
  std::free(block_);
  block_ = nullptr;
}

} // namespace platform
