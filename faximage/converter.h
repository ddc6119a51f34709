// The fax converter engine: raster lines from the input readers scaled to fax
// width, MH-encoded and written as QFF pages.
#pragma once

#include "faximage/buffered_out_file.h"
#include "faximage/mh_encode.h"
#include "faximage/qff_format.h"
#include "faximage/raster_scale.h"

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
using TCvtStatusProc =
    std::function<int(TFaxConverterData &cvt, int code, uint64_t bytesRead, uint64_t bytesTotal)>;
// Gets each coded line, and at each page end a call with endOfPage true.
using TCvtOutputProc = std::function<int(TFaxConverterData &cvt, const uint8_t *data, int len,
                                         bool endOfPage, bool morePages)>;

struct TFaxConverterData {
  bool HighRes = false;         // fine resolution (196 lpi) pages
  bool DoubleWidth = false;     // each image pixel coded twice across (set by PlaceImage)
  bool HalfHeight = false;      // only every other image row is coded (set by PlaceImage)
  uint32_t Options = coDefault; // co* bits chosen by the caller
  int32_t CodedBytes = 0;       // length of the last coded line in CodedLine
  uint32_t CodedBits = 0;       // bits past CodedBytes; 0, lines end on a byte
  uint32_t ResWidth = 1728;     // page width in pixels: 1728, or 2048 for wide pages
  int32_t LeftMargin = 50;      // white pixels before the image on every line
  uint32_t TopMargin = 0;       // white lines coded at the top of every page
  uint32_t CurrentPage = 0;     // page being converted, from 1
  uint32_t CurrentLine = 0;     // lines read from the input on this page
  uint32_t HeaderPage = 0;      // page whose header was last written to OutFile
  uint64_t PageHeaderPos = 0;   // file position of that page header, for its rewrite
  int32_t CenterOffset = 0;     // bytes the readers shift rows right to centre them
  void *ReaderData = nullptr;   // the input reader's own record; not owned
  void *UserData = nullptr;     // the caller's record (the component); not owned
  uint64_t BytesRead = 0;       // input bytes consumed, for the status procedure
  uint64_t BytesTotal = 0;      // input bytes expected, for the status procedure
  // Both with slack past 4096 so the writers may touch a few bytes beyond a line.
  std::vector<uint8_t> CodedLine;         // the coded form of the last line
  std::vector<uint8_t> RasterLine;        // the raster row the reader fills, 1 = black
  TReadLineProc ReadLine;                 // the input reader's next-row procedure
  TOpenFileProc OpenFile;                 // the input reader's open procedure
  TCloseFileProc CloseFile;               // the input reader's close procedure
  TCvtStatusProc StatusProc;              // progress and abort callback; may be empty
  std::string DefaultExt;                 // extension added to input names without one
  std::string InputName;                  // the input file, with its extension
  std::string OutputName;                 // the QFF file being written
  std::string StationID;                  // station id written into the file header
  TQffFileHeader FileHeader;              // the output's file header, rewritten at the end
  TQffPageHeader PageHeader;              // the current page's header, rewritten at page end
  OutFilePtr OutFile;                     // the output file while a conversion runs
  const MonoImage *InputBitmap = nullptr; // monochrome bitmap input; not owned
  // Bytes of CodedLine the last line may have touched.
  int32_t DirtyBytes = 0;
  // Source of the header's creation time; the system clock when empty.
  std::function<std::time_t()> Clock;
  // HighRes was chosen by the caller: the densities a file states change nothing.
  bool ResolutionFixed = false;
  // The horizontal density the image states, in pixels per inch (0: none).
  double ImageDotsPerInch = 0;
  // Rows to lines for the image's vertical density alone (0: one to one);
  // PlaceImage adds the scaling of an image wider than the line.
  uint64_t DensityLineNum = 0;
  uint64_t DensityLineDen = 0;
  // Each input row becomes LineScaleNum / LineScaleDen coded lines (0: one), so
  // an image of another line density keeps its length on the page.
  uint64_t LineScaleNum = 0;
  uint64_t LineScaleDen = 0;
  uint64_t LineScaleAcc = 0;
  // Pixels of LeftMargin the image gives up so that its right edge stays on the line.
  int32_t MarginCut = 0;
  // An image of another density across, or wider than the line: readers put
  // its rows at the left of RasterLine, and each is scaled into ScaledLine,
  // ScaledOffset bytes from the left.
  std::unique_ptr<TRowScaler> ColumnScaler;
  uint32_t ScaledFromBytes = 0; // bytes of an image row before scaling
  uint32_t ScaledOffset = 0;
  std::vector<uint8_t> ScaledLine;
};

using ConverterPtr = std::unique_ptr<TFaxConverterData>;

int NewConverter(ConverterPtr &cvt, void *readerData, TReadLineProc readLine,
                 TOpenFileProc openFile, TCloseFileProc closeFile, const std::string &defaultExt);
void FreeConverter(ConverterPtr &cvt);

void SetConverterUserData(TFaxConverterData &cvt, void *data);
void SetConverterOptions(TFaxConverterData &cvt, uint32_t bits);
void ClearConverterOptions(TFaxConverterData &cvt, uint32_t bits);
void SetConverterMargins(TFaxConverterData &cvt, int32_t left, uint32_t top);
// Fixes the resolution of every page, whatever the input states.
void SetConverterResolution(TFaxConverterData &cvt, bool high);
void SetConverterWidth(TFaxConverterData &cvt, int code);
void SetConverterStationID(TFaxConverterData &cvt, const std::string &id);
void SetConverterStatusProc(TFaxConverterData &cvt, TCvtStatusProc proc);

// The densities an image file states, in pixels per inch across and lines per
// inch down (0: none). Unless the caller fixed the resolution, about 196 lines
// give fine pages, about 98 standard, and any other density is scaled to the
// nearer of the two; an image that states none gives standard pages. Across,
// an image is scaled to the fax line's 204 pixels per inch. Image readers call
// it for each image, before PlaceImage.
void UseImageResolution(TFaxConverterData &cvt, double dotsPerInch, double linesPerInch);

// Places an image of imageWidth pixels on the line: its scaling across (to its
// density, and down to the line's width when it is wider, its rows scaled
// alike), DoubleWidth, HalfHeight, the centring and what of the left margin
// makes room for it. Image readers call it when they open.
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
