// The converter's conversion loop: lines read from the input reader, placed on
// the fax width and written as QFF pages with their file and page headers.
#include "faximage/converter.h"

#include "faximage/fax_errors.h"
#include "faximage/foundation.h"
#include "platform/byte_order.h"
#include "serial/paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sys/stat.h>

namespace faximage {
namespace {

constexpr size_t lineSlack = 8;

// Densities outside this range are no real statement (a blank or broken field).
bool Stated(double perInch) { return perInch >= 20 && perInch <= 2400; }

// Within 5 % of the fax density (200 or 100 lines per inch) rows and columns
// are taken as they are.
bool NearEnough(double perInch, double target) {
  return std::abs(perInch - target) <= 0.05 * target;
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

// Rows of an image scaled across may be wider than the line: all of a row is cleared.
void ClearRaster(TFaxConverterData &cvt) {
  size_t bytes = std::max<size_t>(cvt.ResWidth / 8, cvt.ColumnScaler ? cvt.ScaledFromBytes : 0);
  std::memset(cvt.RasterLine.data(), 0, std::min<size_t>(bytes, cvtLineBuffer));
}

// The line to code: the raster as read, or its row scaled across and placed.
const uint8_t *LineToCode(TFaxConverterData &cvt) {
  if (!cvt.ColumnScaler)
    return cvt.RasterLine.data();
  size_t lineBytes = cvt.ResWidth / 8;
  cvt.ScaledLine.assign(lineBytes + lineSlack, 0);
  cvt.ColumnScaler->Row(cvt.RasterLine.data(), cvt.ScaledLine.data() + cvt.ScaledOffset);
  return cvt.ScaledLine.data();
}

int ConvertPages(TFaxConverterData &cvt, const TCvtOutputProc &output) {
  std::vector<uint8_t> white(cvtLineBuffer / 8 + 1, 0);
  bool morePages = true;
  while (morePages) {
    ++cvt.CurrentPage;
    cvt.CurrentLine = 0;
    // Rounds the scaled row count to the nearest line.
    cvt.LineScaleAcc = cvt.LineScaleDen / 2;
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
        uint64_t copies = 1;
        if (cvt.LineScaleDen) {
          cvt.LineScaleAcc += cvt.LineScaleNum;
          copies = cvt.LineScaleAcc / cvt.LineScaleDen;
          cvt.LineScaleAcc %= cvt.LineScaleDen;
        }
        if (copies)
          EncodeRasterLine(cvt, LineToCode(cvt));
        for (uint64_t i = 0; i < copies; ++i)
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
  uint8_t lenBytes[2];
  platform::PutLE16(lenBytes, uint16_t(len));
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
  cvt.PageHeader.Flags =
      pfLineRecords | (cvt.HighRes ? pfHighRes : 0) | (cvt.ResWidth == 2048 ? pfWide : 0);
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
void SetConverterResolution(TFaxConverterData &cvt, bool high) {
  cvt.HighRes = high;
  cvt.ResolutionFixed = true;
}

void UseImageResolution(TFaxConverterData &cvt, double dotsPerInch, double linesPerInch) {
  cvt.DensityLineNum = cvt.DensityLineDen = 0;
  cvt.ImageDotsPerInch = 0;
  if (cvt.ResolutionFixed)
    return;
  if (Stated(dotsPerInch))
    cvt.ImageDotsPerInch = dotsPerInch;
  constexpr double fine = qffFineLinesPerInch, standard = qffStandardLinesPerInch;
  if (!Stated(linesPerInch)) {
    cvt.HighRes = false;
    return;
  }
  cvt.HighRes = linesPerInch - standard > fine - linesPerInch;
  double target = cvt.HighRes ? fine : standard;
  if (NearEnough(linesPerInch, target))
    return;
  cvt.DensityLineNum = uint64_t(target * 100);
  cvt.DensityLineDen = uint64_t(std::lround(linesPerInch * 100));
}
void SetConverterWidth(TFaxConverterData &cvt, int code) { cvt.ResWidth = code == 2 ? 2048 : 1728; }
void SetConverterStationID(TFaxConverterData &cvt, const std::string &id) {
  TQffFileHeader cut;
  PutStationId(cut, id);
  cvt.StationID = StationIdOf(cut);
}
void SetConverterStatusProc(TFaxConverterData &cvt, TCvtStatusProc proc) {
  if (proc)
    cvt.StatusProc = std::move(proc);
}

void PlaceImage(TFaxConverterData &cvt, uint32_t imageWidth) {
  const int64_t line = cvt.ResWidth;
  // What passes the raster buffer is cut: readers deliver no more of a row.
  imageWidth = std::min<uint32_t>(imageWidth, cvtLineBuffer * 8);
  // Across: the image at the fax density, and no wider than the line.
  uint64_t across = imageWidth;
  if (cvt.ImageDotsPerInch > 0 && !NearEnough(cvt.ImageDotsPerInch, qffDotsPerInch))
    across = uint64_t(
        std::max<long long>(1, std::llround(imageWidth * qffDotsPerInch / cvt.ImageDotsPerInch)));
  const uint64_t placed = std::min<uint64_t>(across, uint64_t(line));
  // Down: the rows as the vertical density says, shrunk as the columns were to fit.
  uint64_t num = cvt.DensityLineDen ? cvt.DensityLineNum : 1;
  uint64_t den = cvt.DensityLineDen ? cvt.DensityLineDen : 1;
  num *= placed;
  den *= across;
  uint64_t common = std::gcd(num, den);
  num /= common;
  den /= common;
  cvt.LineScaleNum = num == den ? 0 : num;
  cvt.LineScaleDen = num == den ? 0 : den;
  cvt.LineScaleAcc = cvt.LineScaleDen / 2;
  cvt.ColumnScaler.reset();
  cvt.ScaledFromBytes = cvt.ScaledOffset = 0;
  if (placed != imageWidth) {
    cvt.ColumnScaler = std::make_unique<TRowScaler>(imageWidth, uint32_t(placed), imageWidth);
    cvt.ScaledFromBytes = (imageWidth + 7) / 8;
  }

  // Doubling serves images whose size is not known; one that states its
  // density is already at its size.
  cvt.DoubleWidth = (cvt.Options & coDoubleWidth) && !cvt.HighRes && cvt.ImageDotsPerInch == 0 &&
                    2 * int64_t(imageWidth) <= line - cvt.LeftMargin;
  cvt.HalfHeight = (cvt.Options & coHalfHeight) && !cvt.HighRes && !cvt.DoubleWidth;
  int64_t used = cvt.DoubleWidth ? 2 * int64_t(imageWidth) : int64_t(placed);
  int64_t centre = 0;
  if ((cvt.Options & coCenterImage) && line - int64_t(placed) >= 16)
    centre = (line - used) / (cvt.DoubleWidth ? 32 : 16);
  cvt.CenterOffset = cvt.ColumnScaler ? 0 : int32_t(centre);
  cvt.ScaledOffset = cvt.ColumnScaler ? uint32_t(centre) : 0;
  // The left margin is for text: an image takes what of it the line leaves,
  // and keeps its right edge.
  int64_t start = centre * (cvt.DoubleWidth ? 16 : 8);
  int64_t room = std::max<int64_t>(line - start - used, 0);
  int64_t margin = std::max<int32_t>(cvt.LeftMargin, 0);
  cvt.MarginCut = int32_t(std::clamp<int64_t>(margin - room, 0, margin));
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
      stat(cvt.OutputName.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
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
