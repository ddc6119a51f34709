// Where and how big fax pages land on a printed sheet, the header and footer
// macros, and the progress and print-log texts of the fax printer.
#pragma once

#include <cstdint>
#include <string>

namespace faximage {

enum TFaxPrintScale { psNone, psFitToPage };

enum TFaxPrintProgress { ppIdle, ppComposing, ppRendering, ppSubmitting, ppConverting };

enum TFaxPLCode { plcStart, plcFinish, plcAbort, plcFail };

// "Idle", "Composing", "Rendering", "Submitting", "Converting".
const char *ProgressText(TFaxPrintProgress progress);

// Device pixels; Right and Bottom exclusive.
struct TPrintRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TPrintRect &) const = default;
};

// The part of a sheet (pageWidth × pageHeight) that page `page` of the range
// starting at `fromPage` gets: the whole sheet, or with multiPage a quarter
// (portrait: top left, top right, bottom left, bottom right) or a half
// (landscape: side by side), 2 pixels in on every side.
TPrintRect PageArea(int32_t pageWidth, int32_t pageHeight, bool multiPage, bool landscape,
                    uint32_t page, uint32_t fromPage);

// Whether page `page` starts a new sheet (the first page of the job never does).
bool StartsNewSheet(bool multiPage, bool landscape, uint32_t page, uint32_t fromPage);

// Size of a bitmap on paper. Fit to page: trunc(0.93 × area width × bitmap
// width / fullWidth) by the area height, fullWidth 2048 for wide pages, else
// 1728. Actual size: the bitmap at 200 dots per inch on the printer's
// resolution, no higher than the area.
void PaperSize(TFaxPrintScale scale, const TPrintRect &area, uint32_t bitmapWidth,
               uint32_t bitmapHeight, bool widePage, int32_t dpiX, int32_t dpiY, int32_t &width,
               int32_t &height);

// Every token from a "$" to the next blank or the end becomes the expansion
// of its second character: D date, F file name, N page count, P page number,
// T time (either case); anything else nothing. Inserted text is not expanded again.
std::string ExpandMacros(const std::string &caption, uint32_t pageNumber,
                         const std::string &fileName, uint32_t numPages);

// "Printing <file> started at <date time>" and its finished, aborted, failed forms.
std::string PrintLogLine(TFaxPLCode code, const std::string &fileName);

// "Rendering 3 of 5".
std::string StatusLine(TFaxPrintProgress progress, uint32_t currentPage, uint32_t toPage);

// The file name without folder, upper-cased.
std::string StatusFileName(const std::string &fileName);

} // namespace faximage
