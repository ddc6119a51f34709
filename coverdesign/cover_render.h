// Draws a render file filled with cover values on any canvas.
#pragma once

#include "coverdesign/cover_canvas.h"
#include "coverdesign/cover_values.h"

#include <cstddef>
#include <string>

namespace coverdesign {

// Read limits for templates users exchange: no crafted file allocates or
// draws without bound.
inline constexpr size_t kMaxTemplateBytes = 16u << 20;
inline constexpr int kMaxDrawnRecords = 10000;
inline constexpr int kMaxCoordinate = 32767;
inline constexpr int kMaxPenWidth = 200;
inline constexpr int kMaxFontPixels = 2000;

// The caption of importance objects, rebuilt on reading.
inline constexpr const char *kImportanceCaption =
    "[  ]Urgent     [  ]For Review     [  ]Please Comment     [  ]Please Reply     [  ]Please "
    "Recycle";

// Character height in pixels of a font of the given points: points x 96 / 72,
// rounded half away from zero.
int FontPixelSize(int points);

// Draws the render file templateName (found without regard to letter case) at
// 1/scale of its stored size. message fills message objects (lines joined by
// CR LF). Reading stops silently at the first bad value; a missing file draws
// nothing. ppi is the resolution the stored font sizes are read at.
void RenderCoverTemplate(TCoverCanvas &canvas, const std::string &templateName,
                         const TCoverValues &values, const std::string &message, int scale,
                         int ppi = kDesignPpi);

} // namespace coverdesign
