// libtiff as the independent MH codec of the image tests.
#pragma once

#include "tests/faximage/support/fax_support.h"

namespace fxtest {

// libtiff's Group 3 1-D decoder over a strip of our bit order (FillOrder 2);
// errors counts every error and warning libtiff reports.
std::vector<Row> LibtiffDecode(const std::vector<uint8_t> &strip, uint32_t width, uint32_t rows,
                               int &errors);
// libtiff's Group 3 1-D encoder; eolFill pads each EOL to end on a byte boundary.
std::vector<uint8_t> LibtiffEncode(const std::vector<Row> &rows, uint32_t width, bool eolFill);

} // namespace fxtest
