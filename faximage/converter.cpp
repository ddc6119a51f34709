#include "faximage/converter.h"

#include "faximage/fax_errors.h"
#include "faximage/foundation.h"
#include "serial/paths.h"
#include "faximage/mh_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <sys/stat.h>

namespace faximage {
namespace {

constexpr size_t lineSlack = 8;

uint64_t LoadBig64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// First pixel at or after p (below n) that is not of the given colour; n if none.
// The raster buffer has slack, so reading eight bytes at a time is safe.
uint32_t RunEnd(const uint8_t *raster, uint32_t p, uint32_t n, bool black) {
  while (p < n) {
    uint32_t shift = p & 7;
    uint64_t w = LoadBig64(raster + (p >> 3));
    if (black)
      w = ~w;
    w <<= shift;
    uint32_t valid = 64 - shift;
    if (w != 0) {
      uint32_t lead = uint32_t(std::countl_zero(w));
      if (lead < valid)
        return std::min(n, p + lead);
    }
    p += valid;
  }
  return n;
}

// Four words at a time, stopping at the first black pixel.
bool IsWhite(const uint8_t *raster, size_t bytes) {
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    uint64_t w[4];
    std::memcpy(w, raster + i, 32);
    if ((w[0] | w[1] | w[2] | w[3]) != 0)
      return false;
  }
  uint64_t any = 0;
  for (; i < bytes; ++i)
    any |= raster[i];
  return any == 0;
}

// The coded all-white line of a page width (EOL, make-up, white 0 and the two
// zero bytes every line ends with).
struct TWhiteLine {
  std::array<uint8_t, 16> Code{};
  int32_t Bytes = 0;
};

TWhiteLine MakeWhiteLine(uint32_t width) {
  const TMhTables &t = MhTables();
  TWhiteLine line;
  TBitWriter w{line.Code.data()};
  w.Put(t.Eol16);
  w.PutRun(width, t.WhiteTerm.data(), t.WhiteMakeup.data());
  line.Bytes = w.Bytes + 2;
  return line;
}

const TWhiteLine *WhiteLineFor(uint32_t width) {
  static const TWhiteLine narrow = MakeWhiteLine(1728), wide = MakeWhiteLine(2048);
  return width == 1728 ? &narrow : width == 2048 ? &wide : nullptr;
}

int ReportStatus(TFaxConverterData &cvt, int code) {
  if (!cvt.StatusProc)
    return 0;
  return cvt.StatusProc(cvt, code, cvt.BytesRead, cvt.BytesTotal) != 0 ? ecUserAbort : 0;
}

int ReadOneLine(TFaxConverterData &cvt, int &len, bool &endOfPage, bool &morePages) {
  ++cvt.CurrentLine;
  int rc = cvt.ReadLine(cvt, cvt.RasterLine.data(), len, endOfPage, morePages);
  if (rc)
    return rc;
  return ReportStatus(cvt, csProgress);
}

void ClearRaster(TFaxConverterData &cvt) {
  std::memset(cvt.RasterLine.data(), 0, std::min<size_t>(cvt.ResWidth / 8, cvtLineBuffer));
}

int ConvertPages(TFaxConverterData &cvt, const TCvtOutputProc &output) {
  std::vector<uint8_t> white(cvtLineBuffer / 8 + 1, 0);
  bool morePages = true;
  while (morePages) {
    ++cvt.CurrentPage;
    cvt.CurrentLine = 0;
    if (cvt.TopMargin > 0) {
      EncodeRasterLine(cvt, white.data());
      std::vector<uint8_t> coded(cvt.CodedLine.begin(), cvt.CodedLine.begin() + cvt.CodedBytes);
      for (uint32_t i = 0; i < cvt.TopMargin; ++i)
        if (int rc = output(cvt, coded.data(), int(coded.size()), false, false))
          return rc;
    }
    ClearRaster(cvt);
    int len = 0;
    bool endOfPage = false;
    if (int rc = ReadOneLine(cvt, len, endOfPage, morePages))
      return rc;
    while (!endOfPage) {
      if (!cvt.HalfHeight || (cvt.CurrentLine & 1)) {
        EncodeRasterLine(cvt, cvt.RasterLine.data());
        if (int rc = output(cvt, cvt.CodedLine.data(), cvt.CodedBytes, false, false))
          return rc;
      }
      ClearRaster(cvt);
      if (int rc = ReadOneLine(cvt, len, endOfPage, morePages))
        return rc;
      if ((cvt.Options & (coYield | coYieldOften)) == (coYield | coYieldOften) &&
          cvt.CurrentLine % 16 == 0)
        if (int rc = YieldOneMessage())
          return rc;
    }
    if (int rc = output(cvt, nullptr, 0, true, morePages))
      return rc;
    if (cvt.Options & coYield)
      if (int rc = YieldOneMessage())
        return rc;
  }
  return 0;
}

int WriteLineRecord(TFaxConverterData &cvt, const uint8_t *data, int len) {
  // The header's 32-bit length could not say where the next page starts.
  if (uint64_t(cvt.PageHeader.DataLength) + 2 + uint64_t(len) > UINT32_MAX)
    return ecDocumentTooLarge;
  uint8_t lenBytes[2] = {uint8_t(len), uint8_t(len >> 8)};
  if (int rc = WriteOutFile(cvt.OutFile, lenBytes, 2))
    return rc;
  if (int rc = WriteOutFile(cvt.OutFile, data, size_t(len)))
    return rc;
  cvt.PageHeader.DataLength += uint32_t(2 + len);
  return 0;
}

int StartPageIfNeeded(TFaxConverterData &cvt) {
  if (cvt.HeaderPage == cvt.CurrentPage)
    return 0;
  // The file header counts pages in 16 bits.
  if (cvt.FileHeader.PageCount == UINT16_MAX)
    return ecDocumentTooLarge;
  cvt.PageHeader = TQffPageHeader{};
  cvt.PageHeader.Flags = pfLineRecords | (cvt.HighRes ? pfHighRes : 0) |
                         (cvt.ResWidth == 2048 ? pfWide : 0);
  cvt.PageHeaderPos = OutFilePos(cvt.OutFile);
  auto bytes = PackPageHeader(cvt.PageHeader);
  if (int rc = WriteOutFile(cvt.OutFile, bytes.data(), bytes.size()))
    return rc;
  cvt.HeaderPage = cvt.CurrentPage;
  return 0;
}

// Rewrites a header at a position and returns to where the file was.
int RewriteAt(TFaxConverterData &cvt, uint64_t pos, const uint8_t *data, size_t size) {
  uint64_t back = OutFilePos(cvt.OutFile);
  if (int rc = SeekOutFile(cvt.OutFile, pos))
    return rc;
  if (int rc = WriteOutFile(cvt.OutFile, data, size))
    return rc;
  return SeekOutFile(cvt.OutFile, back);
}

} // namespace

int NewConverter(ConverterPtr &cvt, void *readerData, TReadLineProc readLine,
                 TOpenFileProc openFile, TCloseFileProc closeFile, const std::string &defaultExt) {
  cvt = std::make_unique<TFaxConverterData>();
  cvt->ReaderData = readerData;
  cvt->ReadLine = std::move(readLine);
  cvt->OpenFile = std::move(openFile);
  cvt->CloseFile = std::move(closeFile);
  cvt->DefaultExt = defaultExt;
  cvt->CodedLine.assign(cvtLineBuffer + lineSlack, 0);
  cvt->RasterLine.assign(cvtLineBuffer + lineSlack, 0);
  return 0;
}

void FreeConverter(ConverterPtr &cvt) {
  if (cvt && cvt->OutFile)
    DiscardOutFile(cvt->OutFile);
  cvt.reset();
}

void SetConverterUserData(TFaxConverterData &cvt, void *data) { cvt.UserData = data; }
void SetConverterOptions(TFaxConverterData &cvt, uint32_t bits) { cvt.Options |= bits; }
void ClearConverterOptions(TFaxConverterData &cvt, uint32_t bits) { cvt.Options &= ~bits; }
void SetConverterMargins(TFaxConverterData &cvt, int32_t left, uint32_t top) {
  cvt.LeftMargin = left;
  cvt.TopMargin = top;
}
void SetConverterResolution(TFaxConverterData &cvt, bool high) { cvt.HighRes = high; }
void SetConverterWidth(TFaxConverterData &cvt, int code) {
  cvt.ResWidth = code == 2 ? 2048 : 1728;
}
void SetConverterStationID(TFaxConverterData &cvt, const std::string &id) {
  TQffFileHeader cut;
  PutStationId(cut, id);
  cvt.StationID = StationIdOf(cut);
}
void SetConverterStatusProc(TFaxConverterData &cvt, TCvtStatusProc proc) {
  if (proc)
    cvt.StatusProc = std::move(proc);
}

void EncodeRasterLine(TFaxConverterData &cvt, const uint8_t *raster) {
  const TMhTables &t = MhTables();
  uint8_t *out = cvt.CodedLine.data();

  // Widths past the buffer cannot be coded; a margin outside the line is clamped.
  uint32_t width = std::min<uint32_t>(cvt.ResWidth, cvtLineBuffer * 8);
  uint32_t margin = uint32_t(std::clamp<int64_t>(cvt.LeftMargin, 0, width));
  size_t rasterBytes = width / 8;
  bool allWhite = IsWhite(raster, rasterBytes);
  if (allWhite)
    if (const TWhiteLine *white = WhiteLineFor(width)) {
      // The same bytes the writer below would make, copied whole.
      int32_t n = white->Bytes;
      if (cvt.DirtyBytes > n)
        std::memset(out + n, 0, size_t(cvt.DirtyBytes - n));
      std::memcpy(out, white->Code.data(), size_t(n));
      cvt.CodedBytes = n;
      cvt.CodedBits = 0;
      cvt.DirtyBytes = n;
      return;
    }
  std::memset(out, 0, size_t(cvt.DirtyBytes));
  TBitWriter w{out};
  w.Put(t.Eol16);
  if (allWhite) {
    w.PutRun(width, t.WhiteTerm.data(), t.WhiteMakeup.data());
  } else {
    // The margin is never doubled, and every run is clipped so the line sums to
    // exactly the width whatever the image holds.
    uint32_t factor = cvt.DoubleWidth ? 2 : 1;
    uint32_t scan = (width - margin + factor - 1) / factor;
    uint32_t remaining = width;
    uint32_t pending = margin;
    bool black = false;
    uint32_t p = 0;
    while (p < scan) {
      uint32_t end = RunEnd(raster, p, scan, black);
      pending += (end - p) * factor;
      p = end;
      if (p >= scan)
        break;
      uint32_t run = std::min(pending, remaining);
      w.PutRun(run, black ? t.BlackTerm.data() : t.WhiteTerm.data(),
               black ? t.BlackMakeup.data() : t.WhiteMakeup.data());
      remaining -= run;
      if (remaining == 0)
        break;
      black = !black;
      pending = 0;
    }
    if (remaining > 0)
      w.PutRun(remaining, black ? t.BlackTerm.data() : t.WhiteTerm.data(),
               black ? t.BlackMakeup.data() : t.WhiteMakeup.data());
  }
  cvt.CodedBytes = w.Bytes + 2;
  cvt.CodedBits = 0;
  cvt.DirtyBytes = w.Bytes + 3;
}

void EncodePageEnd(TFaxConverterData &cvt, uint8_t *dest, int &len) {
  const TMhTables &t = MhTables();
  uint8_t *out = cvt.CodedLine.data();
  std::memset(out, 0, size_t(std::max(cvt.DirtyBytes, 16)));
  TBitWriter w{out};
  w.Put(t.Eol16);
  for (int i = 0; i < 7; ++i)
    w.Put(t.Eol12);
  cvt.DirtyBytes = w.Bytes + 3;
  cvt.CodedBytes = 12;
  cvt.CodedBits = 0;
  std::memcpy(dest, out, 12);
  len = 12;
}

void PlaceImage(TFaxConverterData &cvt, uint32_t imageWidth) {
  int64_t room = int64_t(cvt.ResWidth) - cvt.LeftMargin;
  cvt.DoubleWidth = (cvt.Options & coDoubleWidth) && !cvt.HighRes && 2 * int64_t(imageWidth) <= room;
  cvt.HalfHeight = (cvt.Options & coHalfHeight) && !cvt.HighRes && !cvt.DoubleWidth;
  cvt.CenterOffset = 0;
  int64_t spare = int64_t(cvt.ResWidth) - imageWidth;
  if ((cvt.Options & coCenterImage) && spare >= 16) {
    int64_t used = cvt.DoubleWidth ? 2 * int64_t(imageWidth) : int64_t(imageWidth);
    cvt.CenterOffset = int32_t((int64_t(cvt.ResWidth) - used) / (cvt.DoubleWidth ? 32 : 16));
  }
}

int ConvertDocument(TFaxConverterData &cvt, const std::string &inputName,
                    const TCvtOutputProc &output) {
  cvt.CurrentPage = 0;
  cvt.CurrentLine = 0;
  cvt.HeaderPage = 0;
  cvt.InputName = serial::PathDefaultExt(inputName, cvt.DefaultExt);
  if (int rc = ReportStatus(cvt, csStart))
    return rc;
  if (cvt.OpenFile)
    if (int rc = cvt.OpenFile(cvt, cvt.InputName))
      return rc;
  int rc = cvt.ReadLine ? ConvertPages(cvt, output) : ecBadArgument;
  ReportStatus(cvt, csEnd);
  if (cvt.CloseFile)
    cvt.CloseFile(cvt);
  return rc;
}

int BeginQffOutput(TFaxConverterData &cvt) {
  cvt.FileHeader = TQffFileHeader{};
  cvt.FileHeader.Signature = qffSignature;
  cvt.FileHeader.FirstPageOffset = qffFirstPageOffset;
  cvt.PageHeader = TQffPageHeader{};
  cvt.HeaderPage = 0;
  if (int rc = CreateOutFile(cvt.OutFile, cvt.OutputName))
    return rc;
  auto bytes = PackFileHeader(cvt.FileHeader);
  return WriteOutFile(cvt.OutFile, bytes.data(), bytes.size());
}

int QffOutputLine(TFaxConverterData &cvt, const uint8_t *data, int len, bool endOfPage,
                  bool /*morePages*/) {
  if (!cvt.OutFile)
    return ecInvalidHandle;
  if (int rc = StartPageIfNeeded(cvt))
    return rc;
  if (!endOfPage)
    return WriteLineRecord(cvt, data, len);
  uint8_t record[12];
  int recordLen = 0;
  EncodePageEnd(cvt, record, recordLen);
  if (int rc = WriteLineRecord(cvt, record, recordLen))
    return rc;
  ++cvt.FileHeader.PageCount;
  return UpdatePageHeader(cvt);
}

int UpdatePageHeader(TFaxConverterData &cvt) {
  auto bytes = PackPageHeader(cvt.PageHeader);
  return RewriteAt(cvt, cvt.PageHeaderPos, bytes.data(), bytes.size());
}

int UpdateQffHeader(TFaxConverterData &cvt) {
  PutStationId(cvt.FileHeader, cvt.StationID);
  std::time_t now = cvt.Clock ? cvt.Clock() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  cvt.FileHeader.DateTime = DosDateTime(local);
  auto bytes = PackFileHeader(cvt.FileHeader);
  return RewriteAt(cvt, 0, bytes.data(), bytes.size());
}

int FinishQffOutput(TFaxConverterData &cvt) {
  if (int rc = UpdateQffHeader(cvt))
    return rc;
  return CloseOutFile(cvt.OutFile);
}

int ConvertToQff(TFaxConverterData &cvt, const std::string &inputName,
                 const std::string &outputName) {
  cvt.OutputName = outputName.empty() ? serial::PathForceExt(inputName, "QFF")
                                       : serial::PathDefaultExt(outputName, "QFF");
  // Creating the output truncates it: an output that is the input (by any name or link)
  // would lose the document before it is read.
  struct stat in = {}, out = {};
  if (stat(serial::PathDefaultExt(inputName, cvt.DefaultExt).c_str(), &in) == 0 &&
      stat(cvt.OutputName.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino)
    return ecOutputIsInput;
  if (int rc = BeginQffOutput(cvt))
    return rc;
  int rc = ConvertDocument(cvt, inputName, QffOutputLine);
  if (rc == 0)
    rc = FinishQffOutput(cvt);
  if (rc)
    DiscardOutFile(cvt.OutFile);
  return rc;
}

} // namespace faximage
