// The renderer's canvas calls passed to the GDI-rule painter.
#include "coverdesign/qt/qt_cover_canvas.h"

namespace coverdesign {

void TQtCoverCanvas::SetFont(const TCanvasFont &font) {
  gdi_.SetFont(QString::fromStdString(font.Family), font.PixelSize, font.Bold, font.Italic,
               font.Underline);
}

// The width is measured on the text, but the height does not depend on the text, since TextHeight
// takes no argument.
TTextExtent TQtCoverCanvas::TextExtent(const std::string &text) {
  return {gdi_.TextWidth(QString::fromStdString(text)), gdi_.TextHeight()};
}

void TQtCoverCanvas::TextOut(int x, int y, const std::string &text) {
  gdi_.TextOut(x, y, QString::fromStdString(text));
}

// Canvas rectangles hold right and bottom edges while QRect takes width and height, so Left 10,
// Right 50 becomes width 40.
void TQtCoverCanvas::DrawWrappedText(const TCanvasRect &r, const std::string &text) {
  gdi_.DrawWrappedText(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top),
                       QString::fromStdString(text));
}

} // namespace coverdesign
