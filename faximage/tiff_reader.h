// TIFF input for the converter: uncompressed and PackBits strips of bilevel
// pages turned into raster lines.
#pragma once

#include "faximage/converter.h"
#include "faximage/image_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace faximage {

struct TTiffStrip {
  uint32_t Offset = 0;
  uint32_t ByteCount = 0;
};

struct TTiffReaderData {
  bool Intel = false;
  uint8_t LastByteMask = 0xFF;
  uint32_t BufferCount = 0;
  uint32_t BufferPos = 0;
  uint32_t Strip = 0;
  uint32_t Row = 0;
  uint16_t Version = 0;
  uint16_t SubfileType = 0;
  uint32_t NewSubfileType = 0; // tag 254: bit 0 reduced-resolution copy, bit 2 mask
  uint16_t ImageWidth = 0;
  uint16_t ImageLength = 0;
  uint16_t RowBytes = 0;
  uint16_t RowsInStrip = 0;
  uint16_t Compression = 1;
  uint16_t Photometric = 0;
  uint32_t RowsPerStrip = 0;
  uint32_t StripOffsets = 0;
  uint32_t StripCount = 0;
  std::vector<TTiffStrip> StripTable;
  uint32_t StripByteCounts = 0;
  // Directory of the page after this one (0: last page), and the directories read,
  // so a directory chain that loops is refused instead of giving pages for ever.
  uint32_t NextIfd = 0;
  std::vector<uint32_t> SeenIfds;
  // The buffer of File serves as the 8192-byte input buffer.
  TImageInFile File;
};

int NewTiffConverter(ConverterPtr &cvt);
void FreeTiffConverter(ConverterPtr &cvt);

int OpenTiffFile(TFaxConverterData &cvt, const std::string &fileName);
int ReadTiffLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                 bool &morePages);
void CloseTiffFile(TFaxConverterData &cvt);

} // namespace faximage
