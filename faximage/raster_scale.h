// Scaling of 1-bit page images by rational factors, for the viewer, the
// printer and the page exports.
#pragma once

#include <cstdint>

namespace faximage {

struct MonoImage;

// Scales a 1-bit raster (1 = black): enlarging repeats pixels, shrinking keeps a
// pixel black when any source pixel it covers is black. A zero factor counts as 1.
int ScaleRaster(const uint8_t *src, uint32_t srcStride, uint32_t srcWidth, uint32_t srcRows,
                uint32_t horizMult, uint32_t horizDiv, uint32_t vertMult, uint32_t vertDiv,
                MonoImage &dest);

} // namespace faximage
