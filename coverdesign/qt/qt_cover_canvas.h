// The renderer's canvas on a QPainter, drawing with GDI's rules.
#pragma once

#include "coverdesign/cover_canvas.h"
#include "coverdesign/qt/gdi_painter.h"

namespace coverdesign {

// Adapts the renderer's abstract canvas to TGdiPainter: each override converts strings to QString
// or unpacks a TCanvasRect and forwards the call, with the painter wrapper as its only state.
class TQtCoverCanvas : public TCoverCanvas {
public:
  // painter must stay active while the canvas is used.
  explicit TQtCoverCanvas(QPainter &painter) : gdi_(painter) {}

  void SetFont(const TCanvasFont &font) override;
  TTextExtent TextExtent(const std::string &text) override;
  void TextOut(int x, int y, const std::string &text) override;
  void DrawWrappedText(const TCanvasRect &rect, const std::string &text) override;
  void SetPen(int width) override { gdi_.SetPen(width); }
  void SetBrush(TCanvasBrush brush) override { gdi_.SetBrush(brush); }
  // Shape calls pass the rectangle's four edges as left, top, right, bottom, unlike
  // DrawWrappedText, which converts to width and height first.
  void Rectangle(const TCanvasRect &r) override {
    gdi_.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  }
  void RoundRect(const TCanvasRect &r, int cornerWidth, int cornerHeight) override {
    gdi_.RoundRect(r.Left, r.Top, r.Right, r.Bottom, cornerWidth, cornerHeight);
  }
  void Ellipse(const TCanvasRect &r) override { gdi_.Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void Line(int x0, int y0, int x1, int y1) override { gdi_.Line(x0, y0, x1, y1); }

private:
  // Built from the painter given to the constructor.
  TGdiPainter gdi_;
};

} // namespace coverdesign
