// The sender record and page source: opening the document and cover, page
// steps, the text cover drawn on the fly, and writing lines with DLE doubling.
#include "faxengine/fax_sender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "faxengine/class1_frames.h"
#include "faxengine/fax_names.h"
#include "faximage/qff_join.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/io_errors.h"
#include "platform/stream.h"
#include "runtime/error_codes.h"
#include "runtime/paths.h"

namespace faxengine {

namespace {

int ReadError(int err) { return -platform::IoCodeFromErrno(err, platform::IoDirection::Read); }

serial::TQfxBaseDispatcher *PortOf(TFaxSenderData &fax) {
  return fax.Session ? fax.Session->Dispatcher : nullptr;
}

// Page bytes into the output buffer: what does not fit waits in PendingOut,
// and nothing overtakes bytes already waiting there.
int Write(TFaxSenderData &fax, const uint8_t *data, uint32_t length) {
  // An empty write returns 0 at once, before the port is checked, so it succeeds even without a
  // session.
  if (length == 0)
    return 0;
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return runtime::errc::ecCommNotOpen;
  // Once anything waits in PendingOut, new bytes are appended behind it instead of going to the
  // port. This keeps the output in call order, and FlushPendingOut drains the queue from its
  // front.
  if (!fax.PendingOut.empty()) {
    fax.PendingOut.insert(fax.PendingOut.end(), data, data + length);
    return 0;
  }
  // Only as many bytes as the output buffer has free go to the port. For example, 300 bytes with
  // 120 free writes 120 and queues 180. A negative WriteBlock result is returned and nothing is
  // queued.
  uint32_t fits = std::min(length, d->OutBufferFree());
  if (fits > 0)
    if (int rc = d->WriteBlock(data, fits); rc < 0)
      return rc;
  fax.PendingOut.insert(fax.PendingOut.end(), data + fits, data + length);
  return 0;
}

// DLE doubling through the data buffer.
int WriteDoubled(TFaxSenderData &fax, const uint8_t *data, uint32_t length) {
  // PageOutBytes counts source bytes before doubling. A 10-byte line holding one DLE adds 10,
  // though 11 bytes are written.
  fax.PageOutBytes += length;
  std::vector<uint8_t> &buf = fax.Modem->DataBuffer;
  size_t used = 0;
  for (uint32_t i = 0; i < length; ++i) {
    buf[used++] = data[i];
    if (data[i] == DLE)
      buf[used++] = DLE;
    // The buffer is flushed once fewer than two slots remain, so the next byte and its possible
    // doubled DLE always fit. DataBuffer must therefore hold at least two bytes. With a size of 8,
    // a flush happens when used reaches 7 or 8.
    if (used + 2 > buf.size()) {
      if (int rc = Write(fax, buf.data(), uint32_t(used)); rc != 0)
        return rc;
      used = 0;
    }
  }
  // This writes the remainder. When nothing remains, Write returns 0 at once.
  return Write(fax, buf.data(), uint32_t(used));
}

// count zero bytes (at most 8192) from the data buffer.
int WriteZeros(TFaxSenderData &fax, int64_t count) {
  // Counts of zero or less write nothing, so callers may pass a difference that went negative,
  // such as a buffer already above its minimum.
  if (count <= 0)
    return 0;
  // The count is clipped to kMaxZeroFill and the excess is not written. DataBuffer must hold at
  // least the clipped count for the fill.
  uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, kMaxZeroFill));
  fax.PageOutBytes += n;
  TFaxModemData &m = *fax.Modem;
  std::fill_n(m.DataBuffer.begin(), n, uint8_t{0});
  return Write(fax, m.DataBuffer.data(), n);
}

// Exactly count bytes, else -100 at the end of the file or the I/O code.
int ReadExact(std::FILE *f, void *dest, size_t count) {
  if (count == 0)
    return 0;
  size_t got = std::fread(dest, 1, count, f);
  if (got == count)
    return 0;
  // A short read is an I/O error when ferror is set, using errno or EIO when errno is zero.
  // Otherwise the file ended early.
  return std::ferror(f) ? ReadError(errno ? errno : EIO) : runtime::errc::ecReadPastEof;
}

// True only when the last dot comes after the last slash. "dir.x/page" gives false, while
// "dir/page.x" gives true.
bool HasExtension(std::string_view name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

// Only a to z are folded to upper case; every other byte must match exactly, and the lengths must
// be equal.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
           return up(x) == up(y);
         });
}

// The page as the user counts it: the cover is page 1.
std::string PageName(const TFaxSenderData &fax) {
  const TFaxSessionData &s = *fax.Session;
  // CoverPages is added to CurrentPage. With one cover page and CurrentPage 2, the result is "page
  // 3".
  return s.SendingCover ? "the cover page" : "page " + std::to_string(s.CoverPages + s.CurrentPage);
}

// A ResChar of '1' means fine resolution; ReadCurrentPageHeader sets it from pfHighRes.
bool HighRes(const TFaxSenderData &fax) { return fax.Modem->ResChar == '1'; }
bool WidePage(const TFaxSenderData &fax) {
  return (fax.Modem->PageHeader.Flags & faximage::pfWide) != 0;
}

// The font the converter draws with: the user's font with enhanced text, else
// the built-in fax font of the given size.
int GiveConverterFont(TFaxSenderData &fax, const faximage::FontSpec &font, int builtinSize) {
  // The converter is created here when absent. Its width follows the current page header, so the
  // page header must be read before this call.
  if (!fax.TextConverter)
    if (int rc = MakeTextConverter(fax); rc != 0)
      return rc;
  faximage::TFaxConverterData &cvt = *fax.TextConverter;
  bool high = HighRes(fax);
  faximage::SetConverterResolution(cvt, high);
  // Header and text cover lines are as wide as the page they go with.
  faximage::SetConverterWidth(cvt, WidePage(fax) ? 2 : 1);
  // Enhanced text draws with the caller's FontSpec. Otherwise the built-in font is loaded by size,
  // with an empty name.
  if (fax.TextConverterEnhanced)
    return faximage::SetTextExFont(cvt, font, high);
  return faximage::LoadFaxFont(cvt, "", builtinSize, high);
}

} // namespace

// On any failure, sender stays null and the partly built record is freed. The modem is created
// before the session, and the session is created only if the modem succeeded.
int NewFaxSender(TFaxSenderData *&sender, std::string_view stationID,
                 serial::TQfxBaseDispatcher *dispatcher, platform::HWND handlerWindow) {
  sender = nullptr;
  auto *s = new (std::nothrow) TFaxSenderData;
  if (!s)
    return runtime::errc::ecOutOfMemory;
  int rc = NewFaxModem(*s);
  if (rc == 0)
    rc = NewFaxSession(*s, stationID, dispatcher, handlerWindow);
  if (rc != 0) {
    FreeFaxModem(*s);
    delete s;
    return rc;
  }
  s->Session->Sending = true;
  sender = s;
  return 0;
}

// The converter is freed by the kind TextConverterEnhanced records, then the cover reader, session
// and modem. The caller's pointer is nulled, so a second call does nothing.
void FreeFaxSender(TFaxSenderData *&sender) {
  if (!sender)
    return;
  if (sender->TextConverter) {
    if (sender->TextConverterEnhanced)
      faximage::FreeTextExConverter(sender->TextConverter);
    else
      faximage::FreeTextConverter(sender->TextConverter);
  }
  CloseCoverReader(*sender);
  FreeFaxSession(*sender);
  FreeFaxModem(*sender);
  delete sender;
  sender = nullptr;
}

void SetEnhancedText(TFaxSenderData &fax, bool enhanced) { fax.Modem->EnhText = enhanced; }

void SetHeaderFont(TFaxSenderData &fax, const faximage::FontSpec &font) {
  fax.Modem->HeaderFont = font;
}

void SetTextFont(TFaxSenderData &fax, const faximage::FontSpec &font) {
  fax.Modem->TextFont = font;
}

// An existing converter is kept only when its kind matches EnhText; otherwise it is freed and the
// other kind is built. TextConverterEnhanced is updated even when creation fails, and that failure
// code is returned.
int MakeTextConverter(TFaxSenderData &fax) {
  bool enhanced = fax.Modem->EnhText;
  if (fax.TextConverter && fax.TextConverterEnhanced == enhanced)
    return 0;
  if (fax.TextConverter) {
    if (fax.TextConverterEnhanced)
      faximage::FreeTextExConverter(fax.TextConverter);
    else
      faximage::FreeTextConverter(fax.TextConverter);
  }
  int rc = enhanced ? faximage::NewTextExConverter(fax.TextConverter)
                    : faximage::NewTextConverter(fax.TextConverter);
  fax.TextConverterEnhanced = enhanced;
  return rc;
}

void DecideCoverIsQff(TFaxSenderData &fax) {
  const std::string &cover = fax.Session->CoverFile;
  // A cover counts as QFF only when its extension equals FaxFileExt, ignoring case. OpenCoverPage
  // uses this to choose between opening a QFF file and reading text lines.
  fax.Modem->CoverIsQff = !cover.empty() && SameTextIgnoringCase(runtime::PathExtPart(cover, "/"),
                                                                 fax.Session->FaxFileExt);
}

int OpenQffFile(TFaxSenderData &fax, std::string_view name) {
  TFaxModemData &m = *fax.Modem;
  CloseQffFile(fax);
  std::string full(name);
  // A name without an extension gets "." plus FaxFileExt appended. The stored name is then cut to
  // kPathMax characters, and that cut name is the one opened.
  if (!full.empty() && !HasExtension(full))
    full += "." + fax.Session->FaxFileExt;
  fax.OpenFileName = full.substr(0, kPathMax);
  int fd = ::open(fax.OpenFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return ReadError(errno);
  // If fdopen fails, no stream owns the descriptor yet, so it is closed here to avoid leaking it.
  m.FaxFileVar = ::fdopen(fd, "rb");
  if (!m.FaxFileVar) {
    int err = errno;
    ::close(fd);
    return ReadError(err);
  }
  uint8_t header[faximage::qffFileHeaderSize];
  int rc = ReadExact(m.FaxFileVar, header, sizeof header);
  if (rc == 0) {
    m.QffHeader = faximage::UnpackFileHeader(header);
    if (!faximage::HasQffSignature(m.QffHeader))
      rc = runtime::errc::ecNotQffFile;
  }
  // After a short header or a missing signature, the file is closed, so FaxFileVar is null
  // whenever this returns an error.
  if (rc != 0)
    CloseQffFile(fax);
  return rc;
}

int CheckQffPages(const std::string &fileName) {
  // The page source is opened only for its result code and is released when the function returns.
  faximage::TQffPageSource pages;
  return pages.Open(fileName);
}

void CloseQffFile(TFaxSenderData &fax) {
  TFaxModemData &m = *fax.Modem;
  if (m.FaxFileVar)
    std::fclose(m.FaxFileVar);
  m.FaxFileVar = nullptr;
}

int SeekQffPage(TFaxSenderData &fax, int32_t page) {
  TFaxModemData &m = *fax.Modem;
  // Pages are numbered from 1. The search starts at FirstPageOffset and skips each earlier page's
  // header plus DataLength bytes, so page 3 reads two headers. It leaves the stream at the wanted
  // page's header.
  if (page <= 0 || page > m.QffHeader.PageCount)
    return runtime::errc::ecReadPastEof;
  if (!m.FaxFileVar)
    return runtime::errc::ecFileNotOpen;
  if (std::fseek(m.FaxFileVar, long(m.QffHeader.FirstPageOffset), SEEK_SET) != 0)
    return ReadError(errno);
  for (int32_t n = 1; n < page; ++n) {
    uint8_t raw[faximage::qffPageHeaderSize];
    if (int rc = ReadExact(m.FaxFileVar, raw, sizeof raw); rc != 0)
      return rc;
    faximage::TQffPageHeader h = faximage::UnpackPageHeader(raw);
    if (std::fseek(m.FaxFileVar, long(h.DataLength), SEEK_CUR) != 0)
      return ReadError(errno);
  }
  return 0;
}

int ReadCurrentPageHeader(TFaxSenderData &fax) {
  TFaxModemData &m = *fax.Modem;
  uint8_t raw[faximage::qffPageHeaderSize];
  if (int rc = ReadExact(m.FaxFileVar, raw, sizeof raw); rc != 0)
    return rc;
  // The previous width is taken from the old PageHeader before it is overwritten. A ResChar of ' '
  // means no page was read yet, so both Prev values become ' ' and the first page never counts as
  // a change.
  m.PrevWidthChar = m.ResChar == ' ' ? ' ' : (m.PageHeader.Flags & faximage::pfWide) ? '1' : '0';
  m.PageHeader = faximage::UnpackPageHeader(raw);
  // This flag selects how SendStoredPagePass reads the page: length-prefixed line records or raw
  // blocks.
  m.LengthWords = (m.PageHeader.Flags & faximage::pfLineRecords) != 0;
  m.PrevResChar = m.ResChar;
  m.ResChar = (m.PageHeader.Flags & faximage::pfHighRes) ? '1' : '0';
  return 0;
}

int NextPage(TFaxSenderData &fax) {
  TFaxSessionData &s = *fax.Session;
  // After the cover, a QFF cover's file is replaced by the document, while a text cover only drops
  // its reader. CurrentPage is not advanced, so the document page it already names comes next.
  if (s.SendingCover) {
    if (fax.Modem->CoverIsQff) {
      if (int rc = OpenQffFile(fax, s.FaxFile); rc != 0)
        return rc;
    } else {
      CloseCoverReader(fax);
    }
    s.SendingCover = false;
    s.CoverFile.clear();
  } else {
    ++s.CurrentPage;
    s.PageBytes = 0;
  }
  if (int rc = SeekQffPage(fax, s.CurrentPage); rc != 0)
    return rc;
  return ReadCurrentPageHeader(fax);
}

int OpenCoverPage(TFaxSenderData &fax) {
  TFaxSessionData &s = *fax.Session;
  TFaxModemData &m = *fax.Modem;
  // A QFF cover sends page 1 of the cover file. A text cover gets a line reader instead, and a
  // constructor EInOutError becomes its negated ErrorCode.
  if (m.CoverIsQff) {
    CloseQffFile(fax);
    if (int rc = OpenQffFile(fax, s.CoverFile); rc != 0)
      return rc;
    if (int rc = SeekQffPage(fax, 1); rc != 0)
      return rc;
    // The cover goes at its own resolution, which may differ from the document's.
    return ReadCurrentPageHeader(fax);
  }
  CloseCoverReader(fax);
  try {
    fax.CoverReader = std::make_unique<runtime::TLineReader>(
        std::make_unique<platform::TFileStream>(s.CoverFile));
  } catch (const platform::EInOutError &e) {
    return -e.ErrorCode;
  }
  fax.CoverReaderActive = true;
  int rc = GiveConverterFont(fax, m.TextFont, faximage::faxFontStandard);
  // A font failure is reported through FaxSendError and returned too. The reader stays open and
  // active.
  if (rc != 0)
    FaxSendError(fax, rc);
  return rc;
}

int ReadCoverPageHeader(TFaxSenderData &fax) {
  TFaxModemData &m = *fax.Modem;
  // An open document is set aside while the cover is read, and kept open.
  std::FILE *document = std::exchange(m.FaxFileVar, nullptr);
  faximage::TQffFileHeader documentHeader = m.QffHeader;
  std::string documentName = fax.OpenFileName;
  int rc = OpenCoverPage(fax);
  CloseQffFile(fax);
  if (document) {
    m.FaxFileVar = document;
    m.QffHeader = documentHeader;
    fax.OpenFileName = documentName;
  }
  return rc;
}

void CloseCoverReader(TFaxSenderData &fax) {
  fax.CoverReader.reset();
  fax.CoverReaderActive = false;
}

bool MorePages(TFaxSenderData &fax) {
  const TFaxSessionData &s = *fax.Session;
  TFaxModemData &m = *fax.Modem;
  // Without a FaxFile there are no pages. A pending cover counts as one, and otherwise pages
  // remain while PageCount exceeds CurrentPage. The result is also stored in MorePages.
  m.MorePages =
      !s.FaxFile.empty() && (s.SendingCover || int32_t(m.QffHeader.PageCount) > s.CurrentPage);
  return m.MorePages;
}

bool ResolutionChanged(const TFaxSenderData &fax) {
  const TFaxModemData &m = *fax.Modem;
  // A PrevResChar of ' ' marks the first page, which never counts as a change.
  return m.PrevResChar != ' ' && m.PrevResChar != m.ResChar;
}

bool PageFormatChanged(const TFaxSenderData &fax) {
  const TFaxModemData &m = *fax.Modem;
  char width = WidePage(fax) ? '1' : '0';
  return ResolutionChanged(fax) || (m.PrevWidthChar != ' ' && m.PrevWidthChar != width);
}

bool PageFitsRemote(const TFaxSenderData &fax) {
  const TFaxModemData &m = *fax.Modem;
  // Width is tested before resolution, in the same order IncompatibleCause uses to pick its
  // message. That message is empty when the page fits.
  return !(WidePage(fax) && !m.RemoteWide) && !(HighRes(fax) && !m.RemoteFine);
}

std::string IncompatibleCause(const TFaxSenderData &fax) {
  const TFaxModemData &m = *fax.Modem;
  if (WidePage(fax) && !m.RemoteWide)
    return PageName(fax) + " is 255 mm (B4) wide; the receiving fax takes 215 mm (A4) only";
  if (HighRes(fax) && !m.RemoteFine)
    return PageName(fax) +
           " is in fine resolution; the receiving fax takes standard resolution only";
  return {};
}

std::string PageCause(const TFaxSenderData &fax) {
  const TFaxSessionData &s = *fax.Session;
  // A text cover is read through its reader; a QFF page from the open file.
  std::string file = s.SendingCover && !fax.Modem->CoverIsQff ? s.CoverFile : fax.OpenFileName;
  // A join of several files is a temporary file the user never named.
  if (file.empty() || (!s.SendingCover && s.TempFileJoined))
    return PageName(fax);
  return PageName(fax) + " of " + file;
}

int SendBlankLines(TFaxSenderData &fax, int count) {
  TFaxModemData &m = *fax.Modem;
  // The blank line is padded with zeros when MinLineBytes is larger, bounded by kDataBufferSize.
  // Each copy is written without DLE doubling and counted in PageOutBytes.
  const auto &blank = WidePage(fax) ? kWideBlankScanLine : kBlankScanLine;
  uint32_t length = sizeof blank;
  if (m.MinLineBytes > length)
    length += std::min<uint32_t>(m.MinLineBytes - 5u, kDataBufferSize - length);
  std::fill_n(m.DataBuffer.begin(), length, uint8_t{0});
  std::copy(std::begin(blank), std::end(blank), m.DataBuffer.begin());
  for (int i = 0; i < count; ++i) {
    if (int rc = Write(fax, m.DataBuffer.data(), length); rc != 0)
      return rc;
    fax.PageOutBytes += length;
  }
  return 0;
}

int SendLineDoubled(TFaxSenderData &fax, const uint8_t *line, uint32_t length) {
  TFaxModemData &m = *fax.Modem;
  if (int rc = WriteDoubled(fax, line, length); rc != 0)
    return rc;
  // A line shorter than MinLineBytes is followed by zeros. PageBytes counts the padded length: a
  // 12-byte line with MinLineBytes 20 adds 20.
  if (length < m.MinLineBytes)
    if (int rc = WriteZeros(fax, int64_t(m.MinLineBytes) - length); rc != 0)
      return rc;
  fax.Session->PageBytes += int32_t(std::max<uint32_t>(length, m.MinLineBytes));
  return 0;
}

int ReadStoredLine(TFaxSenderData &fax) {
  TFaxModemData &m = *fax.Modem;
  uint8_t raw[2];
  if (int rc = ReadExact(m.FaxFileVar, raw, sizeof raw); rc != 0)
    return rc;
  // The record starts with a 16-bit little-endian length. Only up to kWorkBufferSize bytes of it
  // are kept.
  uint32_t length = platform::GetLE16(raw);
  uint32_t keep = std::min<uint32_t>(length, kWorkBufferSize);
  size_t got = std::fread(m.WorkBuffer.data(), 1, keep, m.FaxFileVar);
  m.BufCount = int32_t(got);
  // PageBytes counts the whole stored record, length plus its 2-byte prefix, so it keeps pace with
  // PageLength even for clipped lines.
  fax.Session->PageBytes += int32_t(length + 2);
  if (got < keep)
    return std::ferror(m.FaxFileVar) ? ReadError(errno ? errno : EIO)
                                     : runtime::errc::ecReadPastEof;
  // The rest of an over-long line is skipped, so the next length is read
  // where it stands.
  if (length > keep && std::fseek(m.FaxFileVar, long(length - keep), SEEK_CUR) != 0)
    return ReadError(errno);
  // A short line is padded with zeros in WorkBuffer up to MinLineBytes, bounded by the buffer
  // size, and BufCount grows to match.
  if (m.BufCount < int32_t(m.MinLineBytes)) {
    size_t fill = std::min<size_t>(m.MinLineBytes, kWorkBufferSize);
    std::fill(m.WorkBuffer.begin() + m.BufCount, m.WorkBuffer.begin() + long(fill), uint8_t{0});
    m.BufCount = int32_t(fill);
  }
  return 0;
}

int SendPageDoubled(TFaxSenderData &fax, const uint8_t *data, uint32_t length) {
  return WriteDoubled(fax, data, length);
}

int SendPageBytes(TFaxSenderData &fax, const uint8_t *data, uint32_t length) {
  return Write(fax, data, length);
}

// Sends what fits from the front of the queue. empty reports whether nothing is left, and it is
// true when nothing waited.
int FlushPendingOut(TFaxSenderData &fax, bool &empty) {
  empty = true;
  if (fax.PendingOut.empty())
    return 0;
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return runtime::errc::ecCommNotOpen;
  uint32_t fits = std::min(uint32_t(fax.PendingOut.size()), d->OutBufferFree());
  if (fits > 0) {
    if (int rc = d->WriteBlock(fax.PendingOut.data(), fits); rc < 0)
      return rc;
    fax.PendingOut.erase(fax.PendingOut.begin(), fax.PendingOut.begin() + fits);
  }
  empty = fax.PendingOut.empty();
  return 0;
}

void DropPendingOut(TFaxSenderData &fax) {
  fax.PendingOut.clear();
  // PageEndQueued is cleared along with the queue it refers to.
  fax.PageEndQueued = false;
}

int FillToBufferMinimum(TFaxSenderData &fax) {
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return runtime::errc::ecCommNotOpen;
  // This tops the output buffer up with zeros to BufferMinimum. With a minimum of 500 and 320
  // used, it writes 180 zeros; at or above the minimum it writes nothing.
  return WriteZeros(fax, int64_t(fax.BufferMinimum) - int64_t(d->OutBufferUsed()));
}

int SendTextLine(TFaxSenderData &fax, const std::u32string &text) {
  faximage::TFaxConverterData &cvt = *fax.TextConverter;
  TFaxModemData &m = *fax.Modem;
  uint32_t rows = faximage::TextReaderOf(cvt).TextRows;
  // Each text line becomes TextRows raster rows, numbered from 1. Each row is cleared, drawn,
  // coded and sent with doubling and minimum-line padding.
  for (uint32_t row = 1; row <= rows; ++row) {
    std::fill(m.WorkBuffer.begin(), m.WorkBuffer.end(), uint8_t{0});
    faximage::RenderTextRow(cvt, text, row, m.WorkBuffer.data());
    faximage::EncodeRasterLine(cvt, m.WorkBuffer.data());
    if (int rc = SendLineDoubled(fax, cvt.CodedLine.data(), uint32_t(cvt.CodedBytes)); rc != 0)
      return rc;
  }
  return 0;
}

int SendPageLeadIn(TFaxSenderData &fax) {
  // The order is: header font, blank lead-in, a buffer top-up, the expanded header line when one
  // is set, then a final top-up.
  if (int rc = GiveConverterFont(fax, fax.Modem->HeaderFont, faximage::faxFontSmall); rc != 0)
    return rc;
  if (int rc = SendBlankLines(fax, kLeadInBlankLines); rc != 0)
    return rc;
  if (!fax.HeaderLine.empty()) {
    std::string header = ExpandHeaderLine(fax, fax.HeaderLine);
    if (int rc = FillToBufferMinimum(fax); rc != 0)
      return rc;
    if (int rc = SendTextLine(fax, faximage::DecodeTextLine(header)); rc != 0)
      return rc;
  }
  return FillToBufferMinimum(fax);
}

int SendTextCoverPass(TFaxSenderData &fax, bool &done) {
  done = false;
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return runtime::errc::ecCommNotOpen;
  if (!fax.CoverReader || !fax.TextConverter)
    return runtime::errc::ecFileNotOpen;
  // One pass sends lines only while more than kPassFreeMinimum bytes are free. If lines remain, it
  // returns with done false so a later pass can go on.
  while (!fax.CoverReader->AtEnd() && d->OutBufferFree() > kPassFreeMinimum) {
    std::string line = ExpandHeaderLine(fax, fax.CoverReader->ReadLine());
    std::u32string text = faximage::DecodeTextLine(line);
    if (text.size() > faximage::textMaxChars)
      text.resize(faximage::textMaxChars);
    if (int rc = SendTextLine(fax, text); rc != 0)
      return rc;
  }
  if (!fax.CoverReader->AtEnd())
    return 0;
  TFaxModemData &m = *fax.Modem;
  uint8_t end[16];
  int len = 0;
  // At the end of the text, the page-end code is sent doubled and padded with zeros up to
  // MinLineBytes.
  faximage::EncodePageEnd(*fax.TextConverter, end, len);
  if (int rc = WriteDoubled(fax, end, uint32_t(len)); rc != 0)
    return rc;
  if (int rc = WriteZeros(fax, int64_t(m.MinLineBytes) - len); rc != 0)
    return rc;
  done = true;
  return 0;
}

int SendStoredPagePass(TFaxSenderData &fax, bool &done) {
  done = false;
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  if (!d)
    return runtime::errc::ecCommNotOpen;
  TFaxSessionData &s = *fax.Session;
  TFaxModemData &m = *fax.Modem;
  if (!m.FaxFileVar)
    return runtime::errc::ecFileNotOpen;
  // A pass sends at most MaxSendCount blocks. It stops early once the buffer holds more than
  // BufferMinimum or free space drops below kPassFreeMinimum.
  for (int n = 0; n < fax.MaxSendCount && d->OutBufferUsed() <= fax.BufferMinimum &&
                  d->OutBufferFree() >= kPassFreeMinimum;
       ++n) {
    if (s.PageBytes >= s.PageLength) {
      done = true;
      return 0;
    }
    if (m.LengthWords) {
      if (int rc = ReadStoredLine(fax); rc != 0)
        return rc;
    } else {
      // A block never reaches into the next page's header.
      size_t want = std::min<size_t>(kWorkBufferSize, size_t(s.PageLength - s.PageBytes));
      size_t got = std::fread(m.WorkBuffer.data(), 1, want, m.FaxFileVar);
      m.BufCount = int32_t(got);
      s.PageBytes += int32_t(got);
      if (got < want)
        return std::ferror(m.FaxFileVar) ? ReadError(errno ? errno : EIO)
                                         : runtime::errc::ecReadPastEof;
    }
    if (int rc = WriteDoubled(fax, m.WorkBuffer.data(), uint32_t(m.BufCount)); rc != 0)
      return rc;
  }
  // This also reports done when the last block read in the loop completed the page.
  done = s.PageBytes >= s.PageLength;
  return 0;
}

} // namespace faxengine
