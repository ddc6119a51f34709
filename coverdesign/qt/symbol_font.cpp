// Whether a font family is installed, and the font and text a symbol caption
// is drawn with.
#include "coverdesign/qt/symbol_font.h"

#include "coverdesign/symbol_map.h"

#include <QFontDatabase>
#include <QStringList>

namespace coverdesign {

bool FontFamilyInstalled(const QString &family) {
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

TResolvedText ResolveSymbolText(const QString &family, const QString &text) {
  if (!IsSymbolFontFamily(family.toStdString()))
    return {family, text};
  // Looked up once: the font set does not change while a page is drawn.
  static const bool installed = FontFamilyInstalled(QString::fromLatin1(kSymbolFontFamily));
  if (installed)
    return {family, text};
  std::u32string caption;
  for (char32_t c : text.toUcs4())
    caption += c;
  std::u32string shown = SymbolTextToUnicode(caption);
  return {QString::fromLatin1(kSymbolStandInFamily),
          QString::fromUcs4(shown.data(), qsizetype(shown.size()))};
}

} // namespace coverdesign
