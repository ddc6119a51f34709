// Internal steps of the unpacker shared by its source files; not for
// callers outside faximage/.
#pragma once

#include "faximage/raster_scale.h"
#include "faximage/unpacker.h"

namespace faximage {

// A decoded line of len bytes: whitespace compression, then output.
int FinishDecodedLine(TFaxUnpackerData &u, uint8_t *line, int len);
// n all-white lines of len bytes in a row at line, as n calls of
// FinishDecodedLine would take them, the collector's in one step. Stops after a
// line whose output set ufAbort; done is the lines taken. Leaves line white.
int FinishWhiteLines(TFaxUnpackerData &u, uint8_t *line, int len, uint32_t n, uint32_t &done);
// The blank lines held back at the end of a page.
int ReleasePendingBlanks(TFaxUnpackerData &u);

} // namespace faximage
