// The font and text a cover font name draws with: a symbol font that is not
// installed becomes Symbola with the Unicode stand-ins of its codes. Shared by
// the renderer, the designer and the symbol dialog.
#pragma once

#include <QString>

namespace coverdesign {

inline constexpr const char *kSymbolStandInFamily = "Symbola";

struct TResolvedText {
  QString Family;
  QString Text;
};

// True when fontconfig knows family under that name (any letter case).
bool FontFamilyInstalled(const QString &family);

// family and text as drawn: unchanged unless family is the symbol font and it
// is missing.
TResolvedText ResolveSymbolText(const QString &family, const QString &text);

} // namespace coverdesign
