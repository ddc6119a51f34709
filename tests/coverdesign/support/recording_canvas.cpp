// The recording canvas's calls written as text lines.
#include "tests/coverdesign/support/recording_canvas.h"

namespace covertest {
namespace {

// Formats a rectangle as "left top right bottom", separated by single spaces.
std::string Box(const coverdesign::TCanvasRect &r) {
  return std::to_string(r.Left) + " " + std::to_string(r.Top) + " " + std::to_string(r.Right) +
         " " + std::to_string(r.Bottom);
}

} // namespace

void TRecordingCanvas::SetFont(const coverdesign::TCanvasFont &font) {
  font_ = font;
  Calls.push_back("font " + font.Family + " " + std::to_string(font.PixelSize) + " " +
                  (font.Bold ? "B" : "-") + (font.Italic ? "I" : "-") +
                  (font.Underline ? "U" : "-"));
}

coverdesign::TTextExtent TRecordingCanvas::TextExtent(const std::string &text) {
  // The width is kCharWidth per byte and the height is the pixel size of the last font set.
  return {int(text.size()) * kCharWidth, font_.PixelSize};
}

void TRecordingCanvas::TextOut(int x, int y, const std::string &text) {
  std::string call = "text " + std::to_string(x) + " " + std::to_string(y) + " " + text;
  Calls.push_back(call);
  // Drawn gets the same line with "@" and the pixel size, so tests can check which font was in
  // effect.
  Drawn.push_back(call + " @" + std::to_string(font_.PixelSize));
}

void TRecordingCanvas::DrawWrappedText(const coverdesign::TCanvasRect &rect,
                                       const std::string &text) {
  std::string call = "wrap " + Box(rect) + " " + text;
  Calls.push_back(call);
  Drawn.push_back(call);
}

// Setting the pen is recorded only in Calls, because it draws nothing.
void TRecordingCanvas::SetPen(int width) { Calls.push_back("pen " + std::to_string(width)); }

void TRecordingCanvas::SetBrush(coverdesign::TCanvasBrush brush) {
  // Any brush other than clear or white is named "black". The name is kept and appended to every
  // filled shape in Drawn.
  brush_ = brush == coverdesign::cbClear        ? "clear"
           : brush == coverdesign::cbSolidWhite ? "white"
                                                : "black";
  Calls.push_back("brush " + brush_);
}

void TRecordingCanvas::Rectangle(const coverdesign::TCanvasRect &rect) {
  Calls.push_back("rect " + Box(rect));
  Drawn.push_back(Calls.back() + " " + brush_);
}

void TRecordingCanvas::RoundRect(const coverdesign::TCanvasRect &rect, int cornerWidth,
                                 int cornerHeight) {
  Calls.push_back("round " + Box(rect) + " " + std::to_string(cornerWidth) + " " +
                  std::to_string(cornerHeight));
  Drawn.push_back(Calls.back() + " " + brush_);
}

void TRecordingCanvas::Ellipse(const coverdesign::TCanvasRect &rect) {
  Calls.push_back("ellipse " + Box(rect));
  Drawn.push_back(Calls.back() + " " + brush_);
}

void TRecordingCanvas::Line(int x0, int y0, int x1, int y1) {
  Calls.push_back("line " + std::to_string(x0) + " " + std::to_string(y0) + " " +
                  std::to_string(x1) + " " + std::to_string(y1));
  // Lines do not use the brush, so no brush name is appended.
  Drawn.push_back(Calls.back());
}

} // namespace covertest
