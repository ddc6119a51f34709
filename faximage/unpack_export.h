// Exports of QFF pages as PCX, DCX, TIFF and BMP files.
#pragma once

#include "faximage/unpacker.h"

#include <string>

namespace faximage {

constexpr uint32_t dcxMagic = 0x3ADE68B1;
constexpr uint32_t dcxHeaderSize = 4100;
constexpr uint32_t bmpHeaderSize = 62;
constexpr uint32_t bmpMaxRows = 32767;

// Empty name: the input with its extension replaced; a name without extension
// gets defaultExt; anything else is used as it is.
std::string ExportFileName(const std::string &name, const std::string &inputName,
                           const std::string &defaultExt);

int UnpackToPcx(TFaxUnpackerData &u, const std::string &inputName, const std::string &outputName,
                uint32_t pageNumber);
int UnpackToDcx(TFaxUnpackerData &u, const std::string &inputName, const std::string &outputName,
                uint32_t pageNumber);
int UnpackToBmp(TFaxUnpackerData &u, const std::string &inputName, const std::string &outputName,
                uint32_t pageNumber);

// One row of RasterWidth bytes (1 = black) as PCX run-length bytes, white = 1;
// dest needs room for 2 * RasterWidth bytes.
void EncodePcxRow(const TFaxUnpackerData &u, const uint8_t *row, uint8_t *dest, int &len);

} // namespace faximage
