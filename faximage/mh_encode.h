// Modified Huffman (T.4 one-dimensional) line encoder: raster rows in, coded
// bytes out, with the fill and end-of-line rules of our fax page files.
#pragma once

#include <array>
#include <cstdint>

namespace faximage {

struct TFaxConverterData;

// The coded all-white line of a page width, as EncodeRasterLine makes it (EOL,
// make-up, white 0 and the zero fill), with zeros past its bytes.
struct TCodedWhiteLine {
  uint32_t Width = 0;
  std::array<uint8_t, 16> Code{};
  int32_t Bytes = 0;
};
// For 1728 and 2048 pixels; nullptr for any other width.
const TCodedWhiteLine *CodedWhiteLine(uint32_t width);

// Codes the first ResWidth/8 bytes of raster into CodedLine; CodedBytes is then
// the coded length. Safe to call from any thread on its own record.
void EncodeRasterLine(TFaxConverterData &cvt, const uint8_t *raster);
// The 12-byte end-of-page record into dest; len = 12.
void EncodePageEnd(TFaxConverterData &cvt, uint8_t *dest, int &len);

} // namespace faximage
