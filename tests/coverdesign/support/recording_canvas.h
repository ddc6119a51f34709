// A canvas that writes down every call as a line of text, for the renderer's
// tests: "font Arial 27 B--", "text 118 138 Text", "brush black", "pen 2",
// "rect l t r b", "round l t r b cw ch", "ellipse l t r b", "line x0 y0 x1 y1",
// "wrap l t r b text". Text is 7 pixels a byte wide and as high as the font.
#pragma once

#include "coverdesign/cover_canvas.h"

#include <string>
#include <vector>

namespace covertest {

class TRecordingCanvas : public coverdesign::TCoverCanvas {
public:
  static constexpr int kCharWidth = 7;

  void SetFont(const coverdesign::TCanvasFont &font) override;
  coverdesign::TTextExtent TextExtent(const std::string &text) override;
  void TextOut(int x, int y, const std::string &text) override;
  void DrawWrappedText(const coverdesign::TCanvasRect &rect, const std::string &text) override;
  void SetPen(int width) override;
  void SetBrush(coverdesign::TCanvasBrush brush) override;
  void Rectangle(const coverdesign::TCanvasRect &rect) override;
  void RoundRect(const coverdesign::TCanvasRect &rect, int cornerWidth, int cornerHeight) override;
  void Ellipse(const coverdesign::TCanvasRect &rect) override;
  void Line(int x0, int y0, int x1, int y1) override;

  std::vector<std::string> Calls;
  // Only the drawing calls (text, wrap, shapes, lines), each with the brush
  // and font it was drawn with where that matters.
  std::vector<std::string> Drawn;

private:
  coverdesign::TCanvasFont font_;
  std::string brush_ = "white";
};

} // namespace covertest
