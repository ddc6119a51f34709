#pragma once

#include "faximage/mh_tables.h"
#include "faximage/qff_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace faximage {

constexpr uint16_t ufYield = 1;
constexpr uint16_t ufDoubleHeight = 2;
constexpr uint16_t ufHalfWidth = 4;
constexpr uint16_t ufAbort = 8;

// OutputLine flags.
constexpr int olLine = 0;
constexpr int olPageStart = 1;
constexpr int olPageEnd = 2;

constexpr int decodeTreeNodes = 307;
constexpr int unpackLineBuffer = 528;
constexpr int unpackRowBytes = 256;
constexpr int unpackBlockRows = 1024;
// A page never collects more rows than this; a crafted page of tiny blank lines
// would otherwise grow far beyond its own size.
constexpr uint32_t unpackMaxRows = 65536;

// A 1-bit image: rows of Stride bytes, 1 = black, most significant bit leftmost.
struct MonoImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Stride = 0;
  std::vector<uint8_t> Bytes;
  bool Empty() const { return Width == 0 || Height == 0; }
  bool Pixel(uint32_t x, uint32_t y) const {
    return (Bytes[size_t(y) * Stride + x / 8] >> (7 - x % 8)) & 1;
  }
};

// Inner node: children for a 0 and a 1 bit. Run leaf: -1, run. EOL: -2, 0.
// Dead end: 0, 0.
struct TDecodeNode {
  int32_t First = 0;
  int32_t Second = 0;
};
using TDecodeTree = std::vector<TDecodeNode>;

struct TFaxUnpackerData;

// flags olPageStart / olPageEnd, or olLine with len bytes at data (0 = blank line).
using TUnpackOutputProc = std::function<int(TFaxUnpackerData &u, int flags, const uint8_t *data,
                                            uint32_t pageNumber, int len)>;
using TUnpackStatusProc =
    std::function<void(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber,
                       uint64_t bytesUnpacked, uint64_t bytesToUnpack)>;

struct TFaxUnpackerData {
  int32_t BuildCode = 0;
  int32_t BuildDepth = 0;
  int32_t LineBytes = 0;
  uint32_t LineBits = 0;
  uint32_t PageNumber = 0;
  uint32_t LinesOnPage = 0;
  uint16_t Flags = 0;
  uint32_t BadCodes = 0;
  uint32_t WhitespaceFrom = 0;
  uint32_t WhitespaceTo = 0;
  uint32_t PendingBlank = 0;
  int32_t BuildNode = 0;
  int32_t NodeCount = 0;
  int32_t BuildMatch = 0;
  uint64_t BytesToUnpack = 0;
  uint64_t BytesUnpacked = 0;
  TDecodeTree WhiteTree;
  TDecodeTree BlackTree;
  std::vector<uint8_t> Line;
  std::vector<uint8_t> BlankRow;
  std::vector<uint8_t> Input;
  TQffFileHeader FileHeader;
  TQffPageHeader PageHeader;
  TUnpackOutputProc OutputLine;
  TUnpackStatusProc Status;
  void *Owner = nullptr;
  uint32_t Rows = 0;
  uint32_t RasterWidth = 0;
  std::vector<uint8_t> Memory;
  uint32_t Blocks = 0;
  uint32_t RowBytes = 0;
  uint8_t *RasterPtr = nullptr;
  uint32_t HorizMult = 1, HorizDiv = 1, VertMult = 1, VertDiv = 1;
  uint32_t BitmapWidth = 0;
  uint32_t BitmapHeight = 0;
  MonoImage Bitmap;
  TUnpackOutputProc SavedOutputLine;
  bool KeepInMemory = false;
  bool Invert = false;
  // Decode with the plain bit-by-bit tree walk instead of the table decoder.
  bool ReferenceWalk = false;
};

using UnpackerPtr = std::unique_ptr<TFaxUnpackerData>;

int NewUnpacker(UnpackerPtr &u, void *owner, TUnpackOutputProc outputLine);
void FreeUnpacker(UnpackerPtr &u);

// Builds one colour's tree from its bit-reversed terminating and make-up tables.
void BuildDecodeTree(TFaxUnpackerData &u, TDecodeTree &tree, const TCodeWord *termTable,
                     const TCodeWord *makeupTable);

void SetUnpackerFlags(TFaxUnpackerData &u, uint16_t bits);
void ClearUnpackerFlags(TFaxUnpackerData &u, uint16_t bits);
bool UnpackerFlagsSet(const TFaxUnpackerData &u, uint16_t bits);
void SetUnpackerStatusProc(TFaxUnpackerData &u, TUnpackStatusProc proc);
int SetWhitespace(TFaxUnpackerData &u, uint32_t from, uint32_t to);
void SetUnpackerScaling(TFaxUnpackerData &u, uint32_t horizMult, uint32_t horizDiv,
                        uint32_t vertMult, uint32_t vertDiv);

int DecodePage(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber);

// Result rows are 1 = black whatever invert says; an all-white page is 16 pixels
// wide, a page without lines gives an empty image.
int UnpackPageToBitmap(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber,
                       bool invert, MonoImage &result);
// Leaves Rows rows of RasterWidth (even) bytes at RasterPtr, 1 = black, for a file
// writer, which releases them with ReleaseUnpackerRaster.
int UnpackPageToMemory(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber,
                       bool headerKnown);
void ReleaseUnpackerRaster(TFaxUnpackerData &u);

} // namespace faximage
