// The size limits (from the environment where set) and the free-space
// shortfall text.
#include "printlink/fax_queue.h"

#include <cerrno>
#include <cstdlib>

#include "printlink/driver_link.h"

namespace printlink {
namespace {

// A positive whole number from the environment, else fallback.
long long FromEnvironment(const char *name, long long fallback) {
  const char *text = std::getenv(name);
  if (!text || !*text)
    return fallback;
  char *end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  // Trailing characters, overflow (errno set), zero and negative values all give the fallback:
  // "50MB" and "0" do.
  return (errno == 0 && *end == '\0' && value > 0) ? value : fallback;
}

} // namespace

long long MaxFaxBytes() { return FromEnvironment("QV_FAX_MAX_BYTES", kMaxFaxBytes); }

long long MinFreeBytes() { return FromEnvironment("QV_FAX_MIN_FREE_BYTES", kMinFreeBytes); }

std::string SizeText(long long bytes) {
  constexpr long long kMillion = 1'000'000;
  // 200,000,000 gives "200 MB". 1,500,000 is not a whole million and gives "1500000 bytes".
  if (bytes >= kMillion && bytes % kMillion == 0)
    return std::to_string(bytes / kMillion) + " MB";
  return std::to_string(bytes) + " bytes";
}

std::string FreeSpaceShortfall(const struct statvfs &disk, long long bytes, long long margin,
                               const std::string &where) {
  // Free space is the blocks available to unprivileged users times the fragment size. With 150 MB
  // free, 60 MB to add and a 100 MB margin, only 90 MB would remain, so the shortfall text is
  // returned.
  long long free = static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize);
  if (free - bytes >= margin)
    return {};
  return "less than " + SizeText(margin) + " would stay free " + where;
}

bool CopyWithinLimits(int from, int to, const std::string &where, std::string &limit) {
  const long long maxBytes = MaxFaxBytes(), margin = MinFreeBytes();
  return CopyAll(from, to, [&](long long total, long long chunk) {
    struct statvfs disk {};
    // total already includes the chunk, so the chunk that would pass the maximum is never written.
    // Otherwise only this chunk is weighed against current free space, since earlier chunks are
    // already on disk. If fstatvfs fails, the space check is skipped for that chunk.
    if (total > maxBytes)
      limit = "the document takes more than " + SizeText(maxBytes);
    else if (fstatvfs(to, &disk) == 0)
      limit = FreeSpaceShortfall(disk, chunk, margin, where);
    return limit.empty();
  });
}

} // namespace printlink
