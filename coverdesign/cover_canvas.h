// The drawing surface the renderer paints on, with Windows GDI's rules: right
// and bottom edges excluded, a line leaves out its end point, text hangs from
// its top-left corner, a pen of width 0 draws 1 pixel.
#pragma once

#include <string>

namespace coverdesign {

struct TCanvasRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TCanvasRect &) const = default;
};

struct TCanvasFont {
  std::string Family; // UTF-8
  int PixelSize = 0;  // character height in pixels
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool operator==(const TCanvasFont &) const = default;
};

enum TCanvasBrush { cbClear, cbSolidWhite, cbSolidBlack };

struct TTextExtent {
  int Width = 0;
  int Height = 0;
};

// Pen and text are always black; what a canvas starts with is its own affair.
class TCoverCanvas {
public:
  virtual ~TCoverCanvas() = default;

  virtual void SetFont(const TCanvasFont &font) = 0;
  virtual TTextExtent TextExtent(const std::string &text) = 0;
  // One line of text with its top-left corner at (x, y).
  virtual void TextOut(int x, int y, const std::string &text) = 0;
  // Text word-wrapped at the rectangle's width, CR LF and LF breaking lines,
  // "&" drawn as itself, nothing outside the rectangle.
  virtual void DrawWrappedText(const TCanvasRect &rect, const std::string &text) = 0;

  virtual void SetPen(int width) = 0;
  virtual void SetBrush(TCanvasBrush brush) = 0;
  virtual void Rectangle(const TCanvasRect &rect) = 0;
  // Corners are parts of an ellipse cornerWidth x cornerHeight.
  virtual void RoundRect(const TCanvasRect &rect, int cornerWidth, int cornerHeight) = 0;
  virtual void Ellipse(const TCanvasRect &rect) = 0;
  virtual void Line(int x0, int y0, int x1, int y1) = 0;
};

} // namespace coverdesign
