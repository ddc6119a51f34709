// PCX and DCX input for the converter: run-length decoded planes turned into
// fax raster lines, one DCX page at a time.
#pragma once

#include "faximage/converter.h"
#include "faximage/image_file.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace faximage {

constexpr uint32_t pcxHeaderSize = 128;
constexpr uint32_t dcxMagicNumber = 987654321;
constexpr uint32_t dcxTableSize = 4100;
constexpr uint32_t dcxMaxPages = 1024;

// The page table of a DCX file.
struct TDcxIndex {
  std::vector<uint32_t> Offsets;
  std::vector<uint32_t> Sizes;
  uint32_t PageCount = 0;
};

struct TPcxReaderData {
  // The buffer of File serves as the 8192-byte input buffer; EndOfData is set
  // once a read found the file ended.
  bool EndOfData = false;
  uint32_t RowBytes = 0;
  std::array<uint8_t, pcxHeaderSize> Header{};
  uint64_t BytesLeft = 0;
  TImageInFile File;
  uint16_t Width = 0;
  std::unique_ptr<TDcxIndex> DcxIndex;
  // Rows the header announces that are still to come; writers may put a
  // palette after the image data, which must not become rows.
  uint32_t RowsLeft = 0;
};

int NewPcxConverter(ConverterPtr &cvt);
int NewDcxConverter(ConverterPtr &cvt);
void FreePcxConverter(ConverterPtr &cvt);

int OpenPcxFile(TFaxConverterData &cvt, const std::string &fileName);
int ReadPcxLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                bool &morePages);
void ClosePcxFile(TFaxConverterData &cvt);
int OpenDcxFile(TFaxConverterData &cvt, const std::string &fileName);
int ReadDcxLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                bool &morePages);
void CloseDcxFile(TFaxConverterData &cvt);

} // namespace faximage
