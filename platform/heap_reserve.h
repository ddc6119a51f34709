// Heap memory made present on a thread of its own while the caller goes on, then
// handed back to the heap for the caller's next large blocks. The first touch of
// fresh memory is paid page by page (dearly in a virtual machine); a block the
// heap already holds touched is not.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace platform {

class THeapReserve {
public:
  // The most a reserve holds: the largest block glibc can be told to keep on its
  // heap rather than map afresh.
  static constexpr std::size_t kMostBytes = std::size_t(32) << 20;

  THeapReserve() = default;
  // Nothing for 0 bytes; more than kMostBytes are cut to it.
  explicit THeapReserve(std::size_t bytes);
  ~THeapReserve();
  THeapReserve(const THeapReserve &) = delete;
  THeapReserve &operator=(const THeapReserve &) = delete;

  // Waits until all of the memory is present.
  void WaitPresent();

  // Stops the touching (what is touched stays present) and gives the memory back
  // to the heap, which keeps it for the blocks asked for next. Does nothing the
  // second time.
  void Release();

  std::size_t Bytes() const { return bytes_; }

private:
  char *block_ = nullptr;
  std::size_t bytes_ = 0;
  std::atomic<bool> stop_{false};
  std::thread toucher_;
};

} // namespace platform
