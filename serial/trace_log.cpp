// The trace and dispatch log rings, and their dumps as text files in the
// program folder.
#include "serial/trace_log.h"
#include "runtime/error_codes.h"

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/io_errors.h"
#include "platform/tick_source.h"
#include "runtime/paths.h"
#include "runtime/string_resource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/utsname.h>
#include <unistd.h>

namespace serial {

namespace {

// Each log entry is a 16-byte header followed by ExtraLength bytes, stored back to back in the
// byte ring.
constexpr std::uint32_t kLogHeaderSize = sizeof(TDispatchLogEntry);
static_assert(kLogHeaderSize == 16);

// String resource numbers: a type's name is kTypeNameBase plus its number, a subtype's name
// kSubtypeNameBase plus its number.
constexpr std::uint32_t kTypeNameBase = 15001;
constexpr std::uint32_t kSubtypeNameBase = 15100;
constexpr std::uint32_t kColumnTitles = 15501;
constexpr std::uint32_t kColumnRules = 15502;

// The fixed part of a log row ("%8s  %-8s  %-12s  %08X  ") is 44 characters.
constexpr int kLogRowPrefix = 44;

// Indexed by the first extra byte of a status trigger entry; other values print nothing.
constexpr const char *kStatusKindNames[] = {"(Not active)",         "(Modem status)",
                                            "(Line status)",        "(Output buffer free)",
                                            "(Output buffer used)", "(Output sent)"};

// Relative names lie in the program folder; the file name itself is matched
// without regard to case, so an old "qfx.log" is appended to, not doubled.
// Gives 0 or minus the I/O error of finding the program folder.
int ResolveDumpPath(const std::string &fileName, std::string &path) {
  try {
    std::string full = fileName;
    // An empty name is also joined to the program folder.
    if (full.empty() || full.front() != '/')
      full = platform::JoinPath(platform::GetAppDir(), fileName);
    std::string dir = runtime::PathDirPart(full);
    std::string name = full.substr(full.rfind('/') + 1);
    // When IsBareName accepts the name, the folder is searched for it in any letter case;
    // otherwise the joined path is used as it is.
    path = platform::IsBareName(name) ? platform::ResolveFileNoCase(dir, name) : full;
    return 0;
  } catch (const platform::EInOutError &e) {
    return -e.ErrorCode;
  } catch (const std::bad_alloc &) {
    return runtime::errc::ecOutOfMemory;
  }
}

// Buffered writer for the dump files; keeps the first error.
class TDumpFile {
public:
  ~TDumpFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }

  // Creates or replaces the file, or appends to it when asked and it exists.
  // 0 or minus the I/O error code.
  int Open(const std::string &fileName, bool append);

  void Put(std::string_view s) {
    // A piece is buffered whole even when it alone exceeds kFlushAt; the buffer is emptied first
    // whenever adding the piece would pass 64 KiB.
    if (buf_.size() + s.size() > kFlushAt)
      Flush();
    buf_.append(s);
  }

  // Writes what is buffered and closes; 0 or minus the first I/O error.
  int Close() {
    Flush();
    // A failed close counts only when no write failed before it.
    if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0)
      error_ = -platform::IoCodeFromErrno(errno, platform::IoDirection::Write);
    fd_ = -1;
    return error_;
  }

private:
  static constexpr std::size_t kFlushAt = 65536;

  void Flush() {
    std::size_t done = 0;
    // Once an error is kept, later flushes write nothing and just drop the buffer.
    while (error_ == 0 && done < buf_.size()) {
      ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      // A write of 0 bytes is treated as a full disk.
      if (n <= 0)
        error_ = -platform::IoCodeFromErrno(n < 0 ? errno : ENOSPC, platform::IoDirection::Write);
      else
        done += static_cast<std::size_t>(n);
    }
    buf_.clear();
  }

  int fd_ = -1;
  int error_ = 0;
  std::string buf_;
};

int TDumpFile::Open(const std::string &fileName, bool append) {
  std::string path;
  if (int rc = ResolveDumpPath(fileName, path); rc != 0)
    return rc;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  // Mode 0600 applies only when the file is created.
  fd_ = ::open(path.c_str(), flags, 0600);
  if (fd_ < 0)
    return -platform::IoCodeFromErrno(errno);
  return 0;
}

// One data byte as the trace and the log show it; its length is its width.
// With inHex a blank is escaped too, so that it can be seen.
std::string ByteText(std::uint8_t b, bool inHex) {
  // Printable ASCII shows as itself, anything else as its code in brackets: byte 13 as [13], or
  // [0D] with inHex, and with inHex a blank as [20].
  if (b >= (inHex ? 33 : 32) && b <= 126)
    return std::string(1, static_cast<char>(b));
  char text[8];
  std::snprintf(text, sizeof text, inHex ? "[%02X]" : "[%u]", b);
  return text;
}

std::string PadRight(std::string s, std::size_t width) {
  if (s.size() < width)
    s.append(width - s.size(), ' ');
  return s;
}

std::string CompilerText() {
#if defined(__clang__)
  return __VERSION__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "unknown";
#endif
}

std::string SystemText() {
  utsname u{};
  // When uname fails the system line reads Unknown; the text is cut to 80 characters.
  if (uname(&u) != 0)
    return "Unknown";
  std::string s = std::string(u.sysname) + " " + u.release;
  return s.substr(0, 80);
}

// Entry times are differences of 32-bit millisecond counts, so they stay right
// across the wrap.
std::uint32_t NowMs() { return static_cast<std::uint32_t>(platform::Ticks().NowMs()); }

// "%07.7d" of the milliseconds with a '.' before the last three digits.
std::string TimeText(std::uint32_t ms) {
  char digits[16];
  // There are always at least seven digits, so three can be split off: 1234 ms becomes 0001234 and
  // then 0001.234.
  std::snprintf(digits, sizeof digits, "%07u", ms);
  // Built by appending: GCC 12's -Wrestrict misreads an inlined insert at -O3.
  std::size_t n = std::strlen(digits);
  std::string s(digits, n - 3);
  s.push_back('.');
  s.append(digits + n - 3, 3);
  return s;
}

} // namespace

TTraceLog::TTraceLog(std::recursive_mutex &dataSection) : dataSection_(dataSection) {
  // Log times count from this point; Reset restarts it.
  LogStart = NowMs();
}

void TTraceLog::Reset() {
  std::lock_guard lock(dataSection_);
  // Both rings are freed, not just emptied.
  AbortTracing();
  AbortLogging();
  LogStart = NowMs();
}

int TTraceLog::InitTracing(std::uint32_t maxEntries) {
  std::lock_guard lock(dataSection_);
  if (TraceBuffer) {
    // An existing ring keeps its size; maxEntries is then ignored and the ring is only emptied.
    ClearTracing();
  } else {
    // A ring of no entries could hold nothing; refuse it like an oversized one.
    if (maxEntries == 0 || maxEntries > kMaxTraceEntries)
      return runtime::errc::ecBadArgument;
    try {
      TraceBuffer = std::make_unique<TTraceEntry[]>(maxEntries);
    } catch (const std::bad_alloc &) {
      return runtime::errc::ecOutOfMemory;
    }
    TraceMax = maxEntries;
    ClearTracing();
  }
  TracingOn = true;
  return 0;
}

int TTraceLog::ClearTracing() {
  std::lock_guard lock(dataSection_);
  TracePos = 0;
  TraceWrapped = false;
  return 0;
}

void TTraceLog::AbortTracing() {
  std::lock_guard lock(dataSection_);
  TracingOn = false;
  TraceBuffer.reset();
  TraceMax = 0;
  TracePos = 0;
  TraceWrapped = false;
}

void TTraceLog::ResumeTracing() {
  std::lock_guard lock(dataSection_);
  if (TraceBuffer)
    TracingOn = true;
}

void TTraceLog::PauseTracing() {
  std::lock_guard lock(dataSection_);
  TracingOn = false;
}

void TTraceLog::AddTraceEntry(char kind, std::uint8_t byte) {
  std::lock_guard lock(dataSection_);
  if (!TraceBuffer)
    return;
  // Once full, the ring overwrites its oldest entry; TraceWrapped records that every slot now
  // holds an entry.
  TraceBuffer[TracePos] = {kind, byte};
  if (++TracePos == TraceMax) {
    TracePos = 0;
    TraceWrapped = true;
  }
}

int TTraceLog::DumpTracing(const std::string &fileName, bool inHex) {
  return WriteTrace(fileName, inHex, false);
}

int TTraceLog::AppendTracing(const std::string &fileName, bool inHex) {
  return WriteTrace(fileName, inHex, true);
}

int TTraceLog::WriteTrace(const std::string &fileName, bool inHex, bool append) {
  std::lock_guard lock(dataSection_);
  if (!TraceBuffer)
    return 0;
  TracingOn = false;
  // After a wrap the oldest entry sits at TracePos: with TraceMax 4 and six entries added,
  // TracePos is 2 and the dump reads slots 2, 3, 0, 1.
  std::uint32_t first = TraceWrapped ? TracePos : 0;
  std::uint32_t count = TraceWrapped ? TraceMax : TracePos;
  if (count == 0) {
    // Every dump ends tracing and frees the ring, whether it wrote something, failed to open the
    // file or found nothing.
    AbortTracing();
    return 0;
  }

  TDumpFile file;
  int rc = file.Open(fileName, append);
  if (rc != 0) {
    AbortTracing();
    return rc;
  }

  int column = 0;
  char lastKind = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const TTraceEntry &e = TraceBuffer[(first + i) % TraceMax];
    // A heading starts each run of entries of one kind, so each change of direction begins a new
    // block.
    if (i == 0 || e.Kind != lastKind) {
      if (i != 0) {
        file.Put("\r\n\r\n");
        column = 0;
      }
      if (e.Kind == tkTransmit)
        file.Put("Transmit: \r\n");
      else if (e.Kind == tkReceive)
        file.Put("Receive: \r\n");
      else
        file.Put(std::string("Special-") + e.Kind + ": \r\n");
      lastKind = e.Kind;
    }
    std::string item = ByteText(e.Byte, inHex);
    column += static_cast<int>(item.size());
    // A line is broken before any item that would take it past 78 characters, and the count
    // restarts with that item's width.
    if (column > 78) {
      file.Put("\r\n");
      column = static_cast<int>(item.size());
    }
    file.Put(item);
  }
  rc = file.Close();
  AbortTracing();
  return rc;
}

int TTraceLog::InitLogging(std::uint32_t size) {
  std::lock_guard lock(dataSection_);
  if (LogBuffer) {
    // An existing ring is only emptied; size is then ignored.
    ClearLogging();
  } else {
    if (size > kMaxLogSize)
      return runtime::errc::ecBadArgument;
    try {
      LogBuffer = std::make_unique<std::uint8_t[]>(size);
    } catch (const std::bad_alloc &) {
      return runtime::errc::ecOutOfMemory;
    }
    LogSize = size;
    // LogScratch grows later, to the largest extra part stored.
    LogScratch.clear();
    ClearLogging();
  }
  LogActive = true;
  return 0;
}

void TTraceLog::ClearLogging() {
  std::lock_guard lock(dataSection_);
  LogHead = 0;
  LogTail = 0;
  LogFree = LogSize;
}

void TTraceLog::AbortLogging() {
  std::lock_guard lock(dataSection_);
  LogActive = false;
  LogBuffer.reset();
  LogScratch = {};
  LogSize = 0;
  ClearLogging();
}

void TTraceLog::ResumeLogging() {
  std::lock_guard lock(dataSection_);
  if (LogBuffer)
    LogActive = true;
}

void TTraceLog::PauseLogging() {
  std::lock_guard lock(dataSection_);
  LogActive = false;
}

void TTraceLog::AddLogEntry(std::uint8_t type, std::uint8_t subtype, std::uint32_t data,
                            const void *extra, std::uint32_t extraLength) {
  std::lock_guard lock(dataSection_);
  if (!LogBuffer)
    return;
  if (extra == nullptr)
    extraLength = 0;
  // Room is made for the whole entry before any of it is stored: making room
  // for the extra bytes alone could drop the entry's own header.
  std::uint64_t total = std::uint64_t{kLogHeaderSize} + extraLength;
  // An entry must be smaller than the whole ring, so one entry never fills it; larger entries are
  // dropped without notice.
  if (total >= LogSize)
    return;
  // The scratch must hold the extra bytes of any stored entry, because dropping or dumping an
  // entry reads its extra part into it; growing it before storing keeps that true.
  if (extraLength > LogScratch.size()) {
    try {
      LogScratch.resize(extraLength);
    } catch (const std::bad_alloc &) {
      return;
    }
  }
  TDispatchLogEntry entry{};
  // Oldest entries are dropped whole until the new one fits; the LogFree != LogSize check stops on
  // an empty ring.
  while (LogFree < total && LogFree != LogSize)
    ReadOldestLogEntry(entry);

  // The header is stored before the extra bytes, and ReadOldestLogEntry takes them back in the
  // same order.
  entry = {type, subtype, NowMs() - LogStart, data, extraLength};
  PutLog(&entry, kLogHeaderSize);
  if (extraLength > 0)
    PutLog(extra, extraLength);
}

void TTraceLog::PutLog(const void *data, std::uint32_t len) {
  const auto *bytes = static_cast<const std::uint8_t *>(data);
  std::uint32_t toEnd = LogSize - LogHead;
  // When the head is behind the tail, the free space is one piece between them and AddLogEntry
  // made sure it is large enough; otherwise the copy splits at the end of the buffer. Example:
  // size 100, head 90, 16 bytes go as 10 at the end and 6 at the start, and head becomes 6.
  if (LogHead < LogTail || toEnd >= len) {
    std::memcpy(LogBuffer.get() + LogHead, bytes, len);
    LogHead += len;
    if (LogHead == LogSize)
      LogHead = 0;
  } else {
    std::memcpy(LogBuffer.get() + LogHead, bytes, toEnd);
    std::memcpy(LogBuffer.get(), bytes + toEnd, len - toEnd);
    LogHead = len - toEnd;
  }
  LogFree -= len;
}

void TTraceLog::GetLog(void *data, std::uint32_t len) {
  auto *bytes = static_cast<std::uint8_t *>(data);
  std::uint32_t toEnd = LogSize - LogTail;
  // Mirrors PutLog: a piece that runs past the end is taken as two copies and the tail wraps to
  // the start.
  if (toEnd >= len) {
    std::memcpy(bytes, LogBuffer.get() + LogTail, len);
    LogTail += len;
    if (LogTail == LogSize)
      LogTail = 0;
  } else {
    std::memcpy(bytes, LogBuffer.get() + LogTail, toEnd);
    std::memcpy(bytes + toEnd, LogBuffer.get(), len - toEnd);
    LogTail = len - toEnd;
  }
  LogFree += len;
}

bool TTraceLog::ReadOldestLogEntry(TDispatchLogEntry &entry) {
  // LogFree equal to LogSize means the ring is empty.
  if (!LogBuffer || LogFree == LogSize)
    return false;
  GetLog(&entry, kLogHeaderSize);
  if (entry.ExtraLength > 0)
    GetLog(LogScratch.data(), entry.ExtraLength);
  return true;
}

void TTraceLog::AddUserText(std::string_view s) {
  std::lock_guard lock(dataSection_);
  // User text is stored only while logging is active, whereas AddLogEntry stores whenever a ring
  // exists.
  if (LogActive)
    AddLogEntry(dltUser, dlsNone, 0, s.data(), static_cast<std::uint32_t>(s.size()));
}

int TTraceLog::DumpLogging(const std::string &fileName, bool inHex) {
  return WriteLog(fileName, inHex, false);
}

int TTraceLog::AppendLogging(const std::string &fileName, bool inHex) {
  return WriteLog(fileName, inHex, true);
}

int TTraceLog::WriteLog(const std::string &fileName, bool inHex, bool append) {
  std::lock_guard lock(dataSection_);
  // An empty or missing log ends logging and writes no file.
  if (!LogBuffer || LogFree == LogSize) {
    AbortLogging();
    return 0;
  }
  LogActive = false;

  TDumpFile file;
  if (int rc = file.Open(fileName, append); rc != 0)
    return rc; // the log stays, paused, for another try

  const runtime::TQfxStringResource &names = runtime::ErrorStrings();
  file.Put("QFX v2.56\r\n");
  file.Put("Compiler : " + CompilerText() + "\r\n");
  file.Put("Operating System : " + SystemText() + "\r\n");
  file.Put(names.Text(kColumnTitles) + "\r\n");
  file.Put(names.Text(kColumnRules) + "\r\n");

  TDispatchLogEntry entry{};
  // Reading each entry removes it, so the ring is empty once the dump ends.
  while (ReadOldestLogEntry(entry)) {
    char data[16];
    std::snprintf(data, sizeof data, "%08X", entry.Data);
    std::string time = TimeText(entry.Time);
    // Each row is the time padded on the left to 8, the type name padded to 8, the subtype name to
    // 12 (blank for dlsNone) and the data as 8 hex digits, with two blanks between, 44 characters
    // in all.
    std::string row =
        std::string(time.size() < 8 ? 8 - time.size() : 0, ' ') + time + "  " +
        PadRight(names.Text(kTypeNameBase + entry.Type), 8) + "  " +
        PadRight(entry.Subtype == dlsNone ? std::string()
                                          : names.Text(kSubtypeNameBase + entry.Subtype),
                 12) +
        "  " + data + "  ";
    file.Put(row);

    if (entry.ExtraLength > 0) {
      bool statusTrigger = (entry.Type == dltTrigAllc || entry.Type == dltTrigDisp) &&
                           entry.Subtype == dlsStatusTrigger;
      if (statusTrigger) {
        std::uint8_t kind = LogScratch[0];
        if (kind < std::size(kStatusKindNames))
          file.Put(kStatusKindNames[kind]);
      } else {
        // Columns count from 1 after the 44-character prefix; an item that would reach column 79
        // starts a new line indented by the prefix.
        int column = kLogRowPrefix + 1;
        for (std::uint32_t i = 0; i < entry.ExtraLength; ++i) {
          std::string item = ByteText(LogScratch[i], inHex);
          int width = static_cast<int>(item.size());
          if (column + width >= 79) {
            file.Put("\r\n");
            file.Put(std::string(kLogRowPrefix, ' '));
            column = kLogRowPrefix + 1 + width;
          } else {
            column += width;
          }
          file.Put(item);
        }
      }
    }
    file.Put("\r\n");
  }
  int rc = file.Close();
  // Once the file is written, with or without errors, logging ends and its ring is freed.
  AbortLogging();
  return rc;
}

} // namespace serial
