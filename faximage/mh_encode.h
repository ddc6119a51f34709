// Modified Huffman (T.4 one-dimensional) line encoder: raster rows in, coded
// bytes out, with the fill and end-of-line rules of our fax page files.
#pragma once

#include <cstdint>

namespace faximage {

struct TFaxConverterData;

// Codes the first ResWidth/8 bytes of raster into CodedLine; CodedBytes is then
// the coded length. Safe to call from any thread on its own record.
void EncodeRasterLine(TFaxConverterData &cvt, const uint8_t *raster);
// The 12-byte end-of-page record into dest; len = 12.
void EncodePageEnd(TFaxConverterData &cvt, uint8_t *dest, int &len);

} // namespace faximage
