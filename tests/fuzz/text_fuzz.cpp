// Text files through the text reader (built-in fax font) and the converter core.
#include "faximage/text_reader.h"
#include "tests/fuzz/image_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = qvfuzz::WriteInput(data, size, "in.txt");
  faximage::ConverterPtr cvt;
  if (faximage::NewTextConverter(cvt) != 0)
    return 0;
  faximage::ClearConverterOptions(*cvt, faximage::coYield);
  // Every setting comes from the input's last byte, and an empty input gives 0 for all of them.
  uint8_t last = size ? data[size - 1] : 0;
  // The low four bits give a tab stop of 0 to 15, and the high four, times 4, give 0 to 60 lines
  // per page.
  faximage::SetTextTabStop(*cvt, last & 15);
  faximage::SetTextLinesPerPage(*cvt, (last >> 4) * 4);
  // Bit 0 picks size 48 or 16 and bit 1 is the last argument. Nothing is converted when the font
  // fails to load.
  if (faximage::LoadFaxFont(*cvt, "QFFAX.FNT", last & 1 ? 48 : 16, last & 2) == 0) {
    int pages = 0;
    faximage::ConvertDocument(*cvt, path,
                              [&pages](faximage::TFaxConverterData &, const uint8_t *, int,
                                       bool endOfPage,
                                       bool) { return endOfPage && ++pages > 64 ? -1 : 0; });
  }
  // Freed whether or not the font loaded.
  faximage::FreeTextConverter(cvt);
  return 0;
}
