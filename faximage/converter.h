#pragma once

#include "faximage/buffered_out_file.h"
#include "faximage/qff_format.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace faximage {

// TFaxCvtOptions bits.
constexpr uint32_t coDoubleWidth = 1;
constexpr uint32_t coHalfHeight = 2;
constexpr uint32_t coCenterImage = 4;
constexpr uint32_t coYield = 8;
constexpr uint32_t coYieldOften = 16;
constexpr uint32_t coDefault = coDoubleWidth | coCenterImage | coYield;

// Status codes reported to the status procedure.
constexpr int csStart = 1;
constexpr int csProgress = 0;
constexpr int csEnd = 2;

constexpr int cvtLineBuffer = 4096;

struct MonoImage;
struct TFaxConverterData;

// Raster is the zeroed raster buffer (1 = black, MSB leftmost); a call that sets
// endOfPage delivers no line and says by morePages whether a page follows.
using TReadLineProc = std::function<int(TFaxConverterData &cvt, uint8_t *raster, int &len,
                                        bool &endOfPage, bool &morePages)>;
using TOpenFileProc = std::function<int(TFaxConverterData &cvt, const std::string &fileName)>;
using TCloseFileProc = std::function<void(TFaxConverterData &cvt)>;
// Nonzero asks to abort.
using TCvtStatusProc = std::function<int(TFaxConverterData &cvt, int code, uint64_t bytesRead,
                                         uint64_t bytesTotal)>;
// Gets each coded line, and at each page end a call with endOfPage true.
using TCvtOutputProc = std::function<int(TFaxConverterData &cvt, const uint8_t *data, int len,
                                         bool endOfPage, bool morePages)>;

struct TFaxConverterData {
  bool HighRes = false;
  bool DoubleWidth = false;
  bool HalfHeight = false;
  uint32_t Options = coDefault;
  int32_t CodedBytes = 0;
  uint32_t CodedBits = 0;
  uint32_t ResWidth = 1728;
  int32_t LeftMargin = 50;
  uint32_t TopMargin = 0;
  uint32_t CurrentPage = 0;
  uint32_t CurrentLine = 0;
  uint32_t HeaderPage = 0;
  uint64_t PageHeaderPos = 0;
  int32_t CenterOffset = 0;
  void *ReaderData = nullptr;
  void *UserData = nullptr;
  uint64_t BytesRead = 0;
  uint64_t BytesTotal = 0;
  // Both with slack past 4096 so the writers may touch a few bytes beyond a line.
  std::vector<uint8_t> CodedLine;
  std::vector<uint8_t> RasterLine;
  TReadLineProc ReadLine;
  TOpenFileProc OpenFile;
  TCloseFileProc CloseFile;
  TCvtStatusProc StatusProc;
  std::string DefaultExt;
  std::string InputName;
  std::string OutputName;
  std::string StationID;
  TQffFileHeader FileHeader;
  TQffPageHeader PageHeader;
  OutFilePtr OutFile;
  const MonoImage *InputBitmap = nullptr;
  // Bytes of CodedLine the last line may have touched.
  int32_t DirtyBytes = 0;
  // Source of the header's creation time; the system clock when empty.
  std::function<std::time_t()> Clock;
};

using ConverterPtr = std::unique_ptr<TFaxConverterData>;

int NewConverter(ConverterPtr &cvt, void *readerData, TReadLineProc readLine,
                 TOpenFileProc openFile, TCloseFileProc closeFile, const std::string &defaultExt);
void FreeConverter(ConverterPtr &cvt);

void SetConverterUserData(TFaxConverterData &cvt, void *data);
void SetConverterOptions(TFaxConverterData &cvt, uint32_t bits);
void ClearConverterOptions(TFaxConverterData &cvt, uint32_t bits);
void SetConverterMargins(TFaxConverterData &cvt, int32_t left, uint32_t top);
void SetConverterResolution(TFaxConverterData &cvt, bool high);
void SetConverterWidth(TFaxConverterData &cvt, int code);
void SetConverterStationID(TFaxConverterData &cvt, const std::string &id);
void SetConverterStatusProc(TFaxConverterData &cvt, TCvtStatusProc proc);

// Codes the first ResWidth/8 bytes of raster into CodedLine; CodedBytes is then
// the coded length. Safe to call from any thread on its own record.
void EncodeRasterLine(TFaxConverterData &cvt, const uint8_t *raster);
// The 12-byte end-of-page record into dest; len = 12.
void EncodePageEnd(TFaxConverterData &cvt, uint8_t *dest, int &len);

// Sets DoubleWidth, HalfHeight and CenterOffset for an image of imageWidth pixels;
// image readers call it when they open.
void PlaceImage(TFaxConverterData &cvt, uint32_t imageWidth);

int ConvertDocument(TFaxConverterData &cvt, const std::string &inputName,
                    const TCvtOutputProc &output);
int ConvertToQff(TFaxConverterData &cvt, const std::string &inputName,
                 const std::string &outputName);

int BeginQffOutput(TFaxConverterData &cvt);
int QffOutputLine(TFaxConverterData &cvt, const uint8_t *data, int len, bool endOfPage,
                  bool morePages);
int UpdatePageHeader(TFaxConverterData &cvt);
int UpdateQffHeader(TFaxConverterData &cvt);
int FinishQffOutput(TFaxConverterData &cvt);

} // namespace faximage
