// The fax unpacker engine: QFF pages decoded line by line from Modified
// Huffman into raster rows, scaled and handed to an output callback.
#pragma once

#include "faximage/mh_decode.h"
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

constexpr int unpackLineBuffer = 528;
constexpr int unpackRowBytes = 256;
constexpr int unpackBlockRows = 1024;
// A page never collects more rows than this; a crafted page of tiny blank lines
// would otherwise grow far beyond its own size.
constexpr uint32_t unpackMaxRows = 65536;

// A 1-bit image: rows of Stride bytes, 1 = black, most significant bit leftmost.
struct MonoImage {
  uint32_t Width = 0;         // pixels per row
  uint32_t Height = 0;        // rows
  uint32_t Stride = 0;        // bytes per row
  std::vector<uint8_t> Bytes; // Height rows of Stride bytes
  bool Empty() const { return Width == 0 || Height == 0; }
  bool Pixel(uint32_t x, uint32_t y) const {
    return (Bytes[size_t(y) * Stride + x / 8] >> (7 - x % 8)) & 1;
  }
};

struct TFaxUnpackerData;

// flags olPageStart / olPageEnd, or olLine with len bytes at data (0 = blank line).
using TUnpackOutputProc = std::function<int(TFaxUnpackerData &u, int flags, const uint8_t *data,
                                            uint32_t pageNumber, int len)>;
using TUnpackStatusProc =
    std::function<void(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber,
                       uint64_t bytesUnpacked, uint64_t bytesToUnpack)>;

struct TFaxUnpackerData {
  int32_t BuildCode = 0;         // code bits walked so far while building a decode tree
  int32_t BuildDepth = 0;        // length of BuildCode
  int32_t LineBytes = 0;         // whole bytes decoded into the current line
  uint32_t LineBits = 0;         // bits decoded past LineBytes
  uint32_t PageNumber = 0;       // page being decoded, from 1
  uint32_t LinesOnPage = 0;      // lines finished on this page, held-back blanks included
  uint16_t Flags = 0;            // uf* bits
  uint32_t BadCodes = 0;         // codes skipped while resynchronising on this page
  uint32_t WhitespaceFrom = 0;   // runs of this many blank lines or more are shortened...
  uint32_t WhitespaceTo = 0;     // ...to this many (both 0: no shortening)
  uint32_t PendingBlank = 0;     // blank lines held back while a run may still grow
  int32_t BuildNode = 0;         // tree node the build is under
  int32_t NodeCount = 0;         // nodes handed out so far by the build
  int32_t BuildMatch = 0;        // run (or 0 for EOL) the walked code matched, -1 for none
  uint64_t BytesToUnpack = 0;    // coded bytes of the page, for the status procedure
  uint64_t BytesUnpacked = 0;    // coded bytes read so far
  TDecodeTree WhiteTree;         // decode tree of the white codes
  TDecodeTree BlackTree;         // decode tree of the black codes
  std::vector<uint8_t> Line;     // the line being decoded, 1 = black
  std::vector<uint8_t> BlankRow; // an all-white row handed out for held-back blanks
  std::vector<uint8_t> Input;    // the chunk of coded page data being decoded
  std::vector<uint8_t> Coded;    // the page's coded data as read, kept from page to page
  TQffFileHeader FileHeader;     // header of the file being read
  TQffPageHeader PageHeader;     // header of the page being read
  TUnpackOutputProc OutputLine;  // gets every decoded line and the page start and end
  TUnpackStatusProc Status;      // progress callback; may be empty
  void *Owner = nullptr;         // the caller's record (the component); not owned
  uint32_t Rows = 0;             // rows collected in Memory
  uint32_t RasterWidth = 0;      // bytes of the widest collected row; the row width after trimming
  std::vector<uint8_t> Memory;   // collected rows, grown by unpackBlockRows at a time
  std::vector<uint8_t> Spare;    // memory for the next collection, kept or given back
  uint32_t Blocks = 0;           // blocks of unpackBlockRows rows in Memory
  uint32_t RowBytes = 0;         // bytes from one collected row to the next
  uint8_t *RasterPtr = nullptr;  // start of the collected rows (Memory's data)
  uint32_t HorizMult = 1, HorizDiv = 1, VertMult = 1, VertDiv = 1; // scaling of page images
  uint32_t BitmapWidth = 0;          // pixels across the last page image
  uint32_t BitmapHeight = 0;         // rows of the last page image
  MonoImage Bitmap;                  // the last page image
  TUnpackOutputProc SavedOutputLine; // the caller's OutputLine while rows are collected
  bool KeepInMemory = false;         // the last collection was for a file writer (rows kept)
  bool Invert = false;               // lines come out with black and white swapped
  bool Collecting = false; // OutputLine is the memory collector, which takes white runs whole
  // Decode with the plain bit-by-bit tree walk instead of the table decoder.
  bool ReferenceWalk = false;
};

using UnpackerPtr = std::unique_ptr<TFaxUnpackerData>;

int NewUnpacker(UnpackerPtr &u, void *owner, TUnpackOutputProc outputLine);
void FreeUnpacker(UnpackerPtr &u);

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
// writer, which releases them with ReleaseUnpackerRaster: the whole width of the
// page's lines, and one white row for a page without lines.
int UnpackPageToMemory(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber,
                       bool headerKnown);
void ReleaseUnpackerRaster(TFaxUnpackerData &u);
// Takes a page image's memory the caller is done with, for the next page the
// unpacker collects: paging through a fax then neither asks the system for
// memory nor touches fresh pages of it. Keeps the larger of it and what it holds.
void GiveBackPageMemory(TFaxUnpackerData &u, std::vector<uint8_t> &&bytes);
// The densities of the rows UnpackPageToMemory left, in pixels per inch across
// and down: the page's own, as doubling, halving and scaling changed them.
void CollectedDensity(const TFaxUnpackerData &u, double &across, double &down);

} // namespace faximage
