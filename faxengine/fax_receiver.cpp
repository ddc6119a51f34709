// The receiver record and its page sink: page bytes with DLE escapes undone
// (and bit order turned for Class 2), buffered into the QFF file, page headers.
#include "faxengine/fax_receiver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "faximage/qff_format.h"
#include "platform/io_errors.h"
#include "platform/tick_source.h"
#include "runtime/error_codes.h"
#include "runtime/tick_timer.h"

namespace faxengine {

namespace {

// The disk being full or the size limit reached reads as a short write; the
// system error stays with the record for the message.
int32_t WriteErrorCode(TFaxModemData &m, int err) {
  m.FileErrno = err;
  if (err == ENOSPC || err == EFBIG)
    return runtime::errc::ecDeviceWriteError;
  return -platform::IoCodeFromErrno(err, platform::IoDirection::Write);
}

int FileDescriptor(const TFaxModemData &m) { return m.FaxFileVar ? fileno(m.FaxFileVar) : -1; }

std::atomic<int> failWriteErr = 0;
std::atomic<long> failWriteSize = 0;

// The room a test's filling disk leaves for len bytes at offset (the file
// position when negative); len when no test limits it.
size_t RoomFor(int fd, size_t len, off_t offset) {
  if (failWriteErr == 0)
    return len;
  off_t at = offset >= 0 ? offset : ::lseek(fd, 0, SEEK_CUR);
  long left = failWriteSize - long(at);
  return left <= 0 ? 0 : std::min(len, size_t(left));
}

int32_t NotOpenCode() { return -platform::IoCodeFromErrno(EBADF, platform::IoDirection::Write); }

// Writes all of data at offset, or at the file position when offset is
// negative (the position is moved only then); 0, -160 for a short write, else
// the negated I/O code. The file is only ever written through its descriptor,
// so the stdio buffer of FaxFileVar stays empty.
int32_t WriteBytes(TFaxModemData &m, const uint8_t *data, size_t len, off_t offset = -1) {
  int fd = FileDescriptor(m);
  if (fd < 0)
    return NotOpenCode();
  while (len > 0) {
    const size_t room = RoomFor(fd, len, offset);
    if (room == 0)
      return WriteErrorCode(m, failWriteErr);
    ssize_t n = offset < 0 ? ::write(fd, data, room) : ::pwrite(fd, data, room, offset);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return WriteErrorCode(m, errno);
    }
    if (n == 0) {
      m.FileErrno = 0;
      return runtime::errc::ecDeviceWriteError;
    }
    data += n;
    len -= size_t(n);
    if (offset >= 0)
      offset += n;
  }
  return 0;
}

// Offset of page n's header (1 <= n <= count + 1): the pages before it are
// walked by their headers. -100 past the page count, else the negated I/O code.
int32_t PageOffset(const TFaxModemData &m, int n, int count, off_t &offset) {
  if (n < 1 || n > count + 1)
    return runtime::errc::ecReadPastEof;
  int fd = FileDescriptor(m);
  if (fd < 0)
    return NotOpenCode();
  offset = m.QffHeader.FirstPageOffset;
  for (int page = 1; page < n; ++page) {
    uint8_t bytes[faximage::qffPageHeaderSize];
    ssize_t got = ::pread(fd, bytes, sizeof bytes, offset);
    if (got < 0)
      return -platform::IoCodeFromErrno(errno, platform::IoDirection::Read);
    if (got != ssize_t(sizeof bytes))
      return runtime::errc::ecReadPastEof;
    offset += faximage::qffPageHeaderSize + faximage::UnpackPageHeader(bytes).DataLength;
  }
  return 0;
}

// The packed local date and time of the engine's clock (the fake one in tests).
uint32_t PackedNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(platform::Ticks().WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  return faximage::DosDateTime(local);
}

uint8_t ReverseByte(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

} // namespace

int NewFaxReceiver(TFaxReceiverData *&rec, std::string_view stationID,
                   serial::TQfxBaseDispatcher *dispatcher, platform::HWND handlerWindow) {
  rec = nullptr;
  auto *r = new (std::nothrow) TFaxReceiverData;
  if (!r)
    return runtime::errc::ecOutOfMemory;
  if (int rc = NewFaxModem(*r); rc != 0) {
    delete r;
    return rc;
  }
  if (int rc = NewFaxSession(*r, stationID.substr(0, kStationIDMax), dispatcher, handlerWindow);
      rc != 0) {
    FreeFaxModem(*r);
    delete r;
    return rc;
  }
  r->Session->Sending = false;
  r->Session->CurrentPage = 1;
  r->Modem->RxCount = 0;
  rec = r;
  return 0;
}

void FreeFaxReceiver(TFaxReceiverData *&rec) {
  if (!rec)
    return;
  CloseReceiveFile(*rec);
  FreeFaxSession(*rec);
  FreeFaxModem(*rec);
  delete rec;
  rec = nullptr;
}

void CloseReceiveFile(TFaxReceiverData &rec) {
  TFaxModemData &m = *rec.Modem;
  if (m.FaxFileVar)
    std::fclose(m.FaxFileVar);
  m.FaxFileVar = nullptr;
}

void FlushReceiveBuffer(TFaxReceiverData &rec) {
  TFaxModemData &m = *rec.Modem;
  int32_t rc = WriteBytes(m, m.WorkBuffer.data(), m.RxCount);
  m.RxCount = 0;
  if (rc != 0)
    FaxSendError(rec, rc);
}

bool StoreReceivedByte(TFaxReceiverData &rec, uint8_t b) {
  TFaxModemData &m = *rec.Modem;
  if (rec.Session->FaxClass == fcClass2)
    b = ReverseByte(b);
  m.WorkBuffer[m.RxCount++] = b;
  if (m.RxCount < kWorkBufferSize)
    return true;
  rec.Session->LastError = 0;
  FlushReceiveBuffer(rec);
  return rec.Session->LastError == 0;
}

void FailReceiveWritesForTest(int err, long size) {
  failWriteSize = size;
  failWriteErr = err;
}

int32_t PageDataBoundTicks(const TFaxModemData &m) {
  // Without a reported rate the slowest one holds.
  int64_t bps = std::max<int64_t>(m.BPS, 2400);
  int64_t secs = (int64_t(kLongestPageBytes) * 8 + bps - 1) / bps;
  return std::max<int32_t>(m.PageTimeout, runtime::SecsToTicks(int32_t(secs)));
}

bool ReceivePageData(TFaxReceiverData &rec) {
  TFaxSessionData &s = *rec.Session;
  TFaxModemData &m = *rec.Modem;
  serial::TQfxBaseDispatcher &port = *s.Dispatcher;
  s.LastError = 0;
  if (!port.HasInput())
    return false;
  for (int taken = 0; taken < kReceiveBytesPerPass; ++taken) {
    if (!port.HasInput()) {
      // The page fails when the data stops for this long.
      port.ArmTimerTrigger(s.TimeoutTimer, m.ResponseTimeout, true);
      return false;
    }
    uint8_t b = 0;
    if (port.ReadChar(b) != 0)
      return false;
    if (b == ETX && rec.LastByte == DLE) {
      FlushReceiveBuffer(rec);
      return true;
    }
    if (b != DLE || rec.LastByte == DLE) {
      if (s.PageBytes >= kMaxReceivedPageBytes) {
        FlushReceiveBuffer(rec);
        FaxSendError(rec, runtime::errc::ecMidSessionFailure);
        return true;
      }
      if (!StoreReceivedByte(rec, b))
        return true;
      ++s.PageBytes;
      rec.LastByte = rec.LastByte == DLE ? kNoLastByte : b;
    } else {
      rec.LastByte = DLE;
    }
  }
  return false;
}

bool CreateReceiveFile(TFaxReceiverData &rec) {
  TFaxSessionData &s = *rec.Session;
  TFaxModemData &m = *rec.Modem;
  s.CurrentPage = 1;
  faximage::TQffFileHeader &h = m.QffHeader;
  h = faximage::TQffFileHeader{};
  h.Signature = faximage::qffSignature;
  h.DateTime = PackedNow();
  std::string id = s.RemoteID.substr(0, faximage::qffStationIdMax);
  id.resize(faximage::qffStationIdMax, ' ');
  faximage::PutStationId(h, id);
  h.PageCount = 0;
  h.FirstPageOffset = faximage::qffFirstPageOffset;

  FaxAskFileName(rec);
  CloseReceiveFile(rec);
  // A link planted at the name is refused rather than followed.
  int fd = ::open(s.FaxFile.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    s.LastError = -platform::IoCodeFromErrno(errno, platform::IoDirection::Write);
    return false;
  }
  m.FaxFileVar = ::fdopen(fd, "r+b");
  if (!m.FaxFileVar) {
    s.LastError = -platform::IoCodeFromErrno(errno);
    ::close(fd);
    return false;
  }
  auto bytes = faximage::PackFileHeader(h);
  s.LastError = WriteBytes(m, bytes.data(), bytes.size());
  return s.LastError == 0;
}

void WritePageHeader(TFaxReceiverData &rec) {
  TFaxModemData &m = *rec.Modem;
  m.PageHeader = faximage::TQffPageHeader{};
  m.PageHeader.Flags =
      uint16_t((m.FineRes ? faximage::pfHighRes : 0) | (m.WideWidth ? faximage::pfWide : 0));
  int fd = FileDescriptor(m);
  if (fd < 0) {
    rec.Session->LastError = NotOpenCode();
    return;
  }
  if (::lseek(fd, 0, SEEK_END) < 0) {
    rec.Session->LastError = -platform::IoCodeFromErrno(errno);
    return;
  }
  auto bytes = faximage::PackPageHeader(m.PageHeader);
  rec.Session->LastError = WriteBytes(m, bytes.data(), bytes.size());
}

int FinishReceivedPage(TFaxReceiverData &rec) {
  TFaxSessionData &s = *rec.Session;
  TFaxModemData &m = *rec.Modem;
  faximage::TQffFileHeader &h = m.QffHeader;
  if (h.PageCount >= kMaxReceivedPages)
    return runtime::errc::ecMidSessionFailure; // the count would wrap to 0
  int32_t first = 0;
  h.PageCount = uint16_t(h.PageCount + 1);
  faximage::PutStationId(h, s.RemoteID);
  h.DateTime = PackedNow();
  auto header = faximage::PackFileHeader(h);
  first = WriteBytes(m, header.data(), header.size(), 0);

  m.PageHeader.DataLength = uint32_t(s.PageBytes);
  off_t offset = 0;
  int32_t rc = PageOffset(m, s.CurrentPage, h.PageCount - 1, offset);
  if (rc == 0) {
    auto page = faximage::PackPageHeader(m.PageHeader);
    rc = WriteBytes(m, page.data(), page.size(), offset);
  }
  return first != 0 ? first : rc;
}

int DropReceivedPage(TFaxReceiverData &rec) {
  TFaxModemData &m = *rec.Modem;
  int fd = FileDescriptor(m);
  if (fd < 0)
    return NotOpenCode();
  // Everything after the complete pages belongs to the page being dropped,
  // and so does whatever still waits in the buffer.
  m.RxCount = 0;
  off_t end = 0;
  int count = m.QffHeader.PageCount;
  if (int32_t rc = PageOffset(m, count + 1, count, end); rc != 0)
    return rc;
  if (::ftruncate(fd, end) != 0 || ::lseek(fd, end, SEEK_SET) < 0)
    return WriteErrorCode(m, errno);
  // Only a page that was started but not counted gives its number back.
  if (rec.Session->CurrentPage > count)
    rec.Session->CurrentPage = count;
  return 0;
}

void AbortReceivedFile(TFaxReceiverData &rec) {
  if (rec.Session->FaxFile.empty())
    return;
  if (rec.Modem->FaxFileVar)
    DropReceivedPage(rec); // a failed cut still leaves the complete pages counted
  rec.Modem->RxCount = 0;
  CloseReceiveFile(rec);
  // Not one page came into it: the failure is logged, but no empty file stays.
  if (rec.Modem->QffHeader.PageCount == 0)
    std::remove(rec.Session->FaxFile.c_str());
  FaxSendLog(rec, lcReceiveFail);
}

} // namespace faxengine
