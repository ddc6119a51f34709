// Page areas and paper sizes on a sheet, header and footer macro expansion,
// and the fax printer's progress, status and log texts.
#include "faximage/fax_print_layout.h"

#include "platform/date_time.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace faximage {

// Any value outside the five known stages, such as a cast from an unlisted number, gives an empty
// string instead of indexing past the table.
const char *ProgressText(TFaxPrintProgress progress) {
  static const char *const texts[] = {"Idle", "Composing", "Rendering", "Submitting", "Converting"};
  int i = int(progress);
  return i >= 0 && i < 5 ? texts[i] : "";
}

TPrintRect PageArea(int32_t pageWidth, int32_t pageHeight, bool multiPage, bool landscape,
                    uint32_t page, uint32_t fromPage) {
  TPrintRect area{0, 0, pageWidth, pageHeight};
  if (multiPage) {
    area.Right /= 2;
    if (!landscape)
      area.Bottom /= 2;
    // Pages cycle through four slots counted from fromPage, whatever the orientation; landscape
    // ignores the vertical part, so slots 0 and 2 both land on the left half. Example: portrait
    // 2400×3300, fromPage 1, page 4: halves to 1200×1650, k = 3, shifted to {1200,1650,2400,3300},
    // inset to {1202,1652,2398,3298}.
    const uint32_t k = (page - fromPage) % 4;
    const int32_t w = area.Width(), h = area.Height();
    if (k == 1 || k == 3)
      area.Left += w, area.Right += w;
    if (!landscape && (k == 2 || k == 3))
      area.Top += h, area.Bottom += h;
    // The 2-pixel inset applies only in multi-page mode; a single page keeps the whole sheet.
    area.Left += 2, area.Top += 2, area.Right -= 2, area.Bottom -= 2;
  }
  return area;
}

bool StartsNewSheet(bool multiPage, bool landscape, uint32_t page, uint32_t fromPage) {
  if (page == fromPage)
    return false;
  if (!multiPage)
    return true;
  // The period matches PageArea's slots: portrait from page 1 starts sheets at 5, 9, …; landscape
  // at 3, 5, …; single-page mode starts one for every page after the first.
  return (page - fromPage) % (landscape ? 2 : 4) == 0;
}

void PaperSize(TFaxPrintScale scale, const TPrintRect &area, uint32_t bitmapWidth,
               uint32_t bitmapHeight, bool widePage, int32_t dpiX, int32_t dpiY, int32_t &width,
               int32_t &height) {
  if (scale == psFitToPage) {
    const double fullWidth = widePage ? 2048 : 1728;
    // Example: area width 2400, bitmap width 1728, normal page: 0.93 × 2400 × 1728 / 1728 = 2232.
    // The height is the full area height, not scaled with the width.
    width = int32_t(std::trunc(0.93 * area.Width() * bitmapWidth / fullWidth));
    height = area.Height();
  } else {
    // Only the height is limited to the area; a 1728-dot row at 600 dpi gives 5184 device pixels,
    // however wide the area is.
    width = int32_t(int64_t(bitmapWidth) * dpiX / 200);
    height = int32_t(std::min<int64_t>(int64_t(bitmapHeight) * dpiY / 200, area.Height()));
  }
}

std::string ExpandMacros(const std::string &caption, uint32_t pageNumber,
                         const std::string &fileName, uint32_t numPages) {
  std::string text = caption;
  size_t from = 0;
  for (;;) {
    size_t start = text.find('$', from);
    if (start == std::string::npos)
      return text;
    size_t end = text.find(' ', start);
    if (end == std::string::npos)
      end = text.size();
    std::string value;
    // A lone "$" or "$ " has no second character, so c is '\0' and the token is removed.
    const char c = start + 1 < end ? char(std::toupper(uint8_t(text[start + 1]))) : '\0';
    switch (c) {
    case 'D':
      value = platform::DateToStr();
      break;
    case 'F':
      value = fileName;
      break;
    case 'N':
      value = std::to_string(numPages);
      break;
    case 'P':
      value = std::to_string(pageNumber);
      break;
    case 'T':
      value = platform::TimeToStr();
      break;
    default:
      break;
    }
    // The whole token is replaced, so "$Pxyz" becomes just the page number, and the blank that
    // ends it stays.
    text.replace(start, end - start, value);
    // Searching resumes after the inserted value, so a "$" inside a file name or date is not
    // expanded. Example: "Page $P of $N" with page 2 of 5 gives "Page 2 of 5".
    from = start + value.size();
  }
}

std::string PrintLogLine(TFaxPLCode code, const std::string &fileName) {
  static const char *const verbs[] = {" started at ", " finished at ", " aborted at ",
                                      " failed at "};
  // Masking with 3 keeps the index inside the four verbs for any code value.
  return "Printing " + fileName + verbs[int(code) & 3] + platform::DateTimeToStr();
}

std::string StatusLine(TFaxPrintProgress progress, uint32_t currentPage, uint32_t toPage) {
  return std::string(ProgressText(progress)) + " " + std::to_string(currentPage) + " of " +
         std::to_string(toPage);
}

std::string StatusFileName(const std::string &fileName) {
  // With no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole name is kept.
  std::string name = fileName.substr(fileName.find_last_of('/') + 1);
  for (char &c : name)
    c = char(std::toupper(uint8_t(c)));
  return name;
}

} // namespace faximage
