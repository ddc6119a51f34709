// Runs one image reader over the input through the converter core, coding every
// line but writing no file.
#pragma once

#include "faximage/converter.h"
#include "tests/fuzz/fuzz_support.h"

namespace qvfuzz {

template <typename New, typename Free>
void ConvertImage(const uint8_t *data, size_t size, const char *name, New make, Free release) {
  std::string path = WriteInput(data, size, name);
  faximage::ConverterPtr cvt;
  if (make(cvt) != 0)
    return;
  faximage::ClearConverterOptions(*cvt, faximage::coYield);
  // Options from the input's last byte, so placement rules are fuzzed too.
  uint8_t last = size ? data[size - 1] : 0;
  faximage::SetConverterOptions(
      *cvt, last & (faximage::coDoubleWidth | faximage::coHalfHeight | faximage::coCenterImage));
  faximage::SetConverterResolution(*cvt, last & 0x80);
  faximage::SetConverterWidth(*cvt, last & 0x40 ? 2 : 1);
  int pages = 0;
  faximage::ConvertDocument(
      *cvt, path,
      [&pages](faximage::TFaxConverterData &, const uint8_t *, int, bool endOfPage, bool) {
        // A document of thousands of empty pages is no new finding.
        return endOfPage && ++pages > 64 ? -1 : 0;
      });
  release(cvt);
}

} // namespace qvfuzz
