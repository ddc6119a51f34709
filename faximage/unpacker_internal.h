// Internal steps of the unpacker shared by its source files; not for
// callers outside faximage/.
#pragma once

#include "faximage/unpacker.h"

namespace faximage {

// A decoded line of len bytes: whitespace compression, then output.
int FinishDecodedLine(TFaxUnpackerData &u, uint8_t *line, int len);
// The blank lines held back at the end of a page.
int ReleasePendingBlanks(TFaxUnpackerData &u);

// Scales a 1-bit raster (1 = black): enlarging repeats pixels, shrinking keeps a
// pixel black when any source pixel it covers is black.
int ScaleRaster(const uint8_t *src, uint32_t srcStride, uint32_t srcWidth, uint32_t srcRows,
                uint32_t horizMult, uint32_t horizDiv, uint32_t vertMult, uint32_t vertDiv,
                MonoImage &dest);

} // namespace faximage
