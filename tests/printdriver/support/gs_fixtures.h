// Documents and reference renderings made by Ghostscript inside a test, and
// QFF pages decoded by libtiff, so the backend is checked against peers.
#pragma once

#include <string>
#include <vector>

#include "tests/faximage/support/fax_support.h"

namespace pdtest {

using fxtest::Row;

// A PostScript program of pages, each with text, lines and a filled box at
// places that differ per page, three boxes in colour (and a mark at the left and
// right edges).
std::string SamplePostScript(int pages);
// path.pdf made from PostScript by Ghostscript's pdfwrite; false on failure.
bool MakePdf(const std::string &postScript, const std::string &pdfPath);

struct TBitmap {
  unsigned width = 0;
  std::vector<Row> rows;
};
// Ghostscript's own pbmraw pages of document at the given resolution and paper,
// colours made grey without colour management as the render does.
std::vector<TBitmap> GhostscriptPages(const std::string &document, bool fine, bool letter);
// The bitmap placed on a 1728-pixel line: centred, a wider one cut equally.
std::vector<Row> OnFaxLine(const TBitmap &page);

// A page of text in DejaVu Sans ("Pay 100 EUR").
inline constexpr const char *kPayPostScript =
    "%!PS\n/DejaVuSans findfont 40 scalefont setfont\n72 600 moveto (Pay 100 EUR) show "
    "showpage\n";
// Puts in folder what another user may leave in a shared temporary folder
// for fontconfig: a .fonts.conf and the XDG settings and font folders, which
// make a copy of Liberation Mono DejaVu Sans and hide the real one. False
// when that font is not installed.
bool PlantFonts(const std::string &folder);
// True when Ghostscript run with folder as its home draws document otherwise
// than with cleanHome.
bool FontsFoolGhostscript(const std::string &folder, const std::string &cleanHome,
                          const std::string &document);

// The QFF's pages decoded by libtiff (errors counts its complaints).
std::vector<std::vector<Row>> LibtiffPages(const std::string &qffPath, std::vector<bool> *fine,
                                           int &errors);

} // namespace pdtest
