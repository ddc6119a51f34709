// Render records scaled and drawn as text, importance boxes, shapes and lines,
// with the cover values filled in.
#include "coverdesign/cover_render.h"

#include "coverdesign/cover_template.h"
#include "coverdesign/template_files.h"
#include "coverdesign/template_text.h"
#include "coverdesign/value_codec.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>

namespace coverdesign {
namespace {

// Drawing sits this far right and down of the stored position on the fax
// page, and half as far in the half-size preview.
constexpr int kPageOffset = 98;

// The opening bracket of each flag's box in kImportanceCaption.
constexpr int kFlagBoxes = 5;

// Limits a value to ±kMaxCoordinate, so adding the page offset or a width to the result later
// cannot overflow an int.
int ClampCoordinate(int64_t v) {
  return int(std::clamp<int64_t>(v, -kMaxCoordinate, kMaxCoordinate));
}

// A stored record after division by the scale and the read limits.
struct TDrawRecord {
  int Kind = 0;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Caption;
  TCanvasFont Font;
  // P1, P2, P4, P5 and P6 are copied unchanged. Pen is P3 divided by the scale.
  int P1 = 0, P2 = 0, Pen = 0, P4 = 0, P5 = 0, P6 = 0;
  // The drawing corners are the scaled box moved by the page offset, with the far corner at Left +
  // Width and Top + Height.
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

// Integer division by scale comes before clamping; e.g. stored Left 400 at scale 2 gives Left 200
// and X0 249.
TDrawRecord Prepare(const TStoredCoverRecord &s, int scale, int ppi) {
  TDrawRecord d;
  d.Kind = s.Kind;
  d.Left = ClampCoordinate(s.Left / scale);
  d.Top = ClampCoordinate(s.Top / scale);
  d.Width = ClampCoordinate(s.Width / scale);
  d.Height = ClampCoordinate(s.Height / scale);
  d.Caption = DecodeTemplateText(s.Caption);
  d.Font.Family = DecodeTemplateText(s.FontName);
  // A stored size of 24 at ppi 96 and scale 2 gives 12 points, truncated toward zero, and 16
  // pixels.
  double points = std::trunc(double(s.FontSize) * 96.0 / ppi / scale);
  // Clamped while still a double, so a huge stored size cannot overflow the int conversion.
  points = std::clamp(points, -double(kMaxFontPixels), double(kMaxFontPixels));
  // Zero or negative sizes become one pixel, so the font stays drawable.
  d.Font.PixelSize = std::clamp(FontPixelSize(int(points)), 1, kMaxFontPixels);
  d.Font.Bold = s.Bold;
  d.Font.Italic = s.Italic;
  d.Font.Underline = s.Underline;
  d.P1 = s.P1;
  d.P2 = s.P2;
  d.Pen = std::clamp(s.P3 / scale, 0, kMaxPenWidth);
  d.P4 = s.P4;
  d.P5 = s.P5;
  d.P6 = s.P6;
  // 98 at scale 1, 49 at scale 2, 32 at scale 3 because of integer division.
  const int offset = kPageOffset / scale;
  d.X0 = d.Left + offset;
  d.Y0 = d.Top + offset;
  d.X1 = d.Left + d.Width + offset;
  d.Y1 = d.Top + d.Height + offset;
  return d;
}

void DrawText(TCoverCanvas &canvas, const TDrawRecord &d, const std::string &caption) {
  canvas.SetFont(d.Font);
  // A clear brush leaves shapes drawn earlier visible behind the text.
  canvas.SetBrush(cbClear);
  canvas.TextOut(d.X0, d.Y0, caption);
}

void DrawImportance(TCoverCanvas &canvas, const TDrawRecord &d, const TCoverValues &values) {
  // With no flag set, the whole importance object is left out, caption included.
  if (!values.AnyFlag())
    return;
  const std::string caption = kImportanceCaption;
  DrawText(canvas, d, caption);
  const bool flags[kFlagBoxes] = {values.Urgent, values.ForReview, values.PleaseComment,
                                  values.PleaseReply, values.PleaseRecycle};
  // Each search starts one past the previous bracket, and the X goes right after the bracket; the
  // first box's X sits at the width of "[".
  size_t bracket = 0;
  for (int i = 0; i < kFlagBoxes; ++i, ++bracket) {
    bracket = caption.find('[', bracket);
    if (flags[i])
      canvas.TextOut(d.X0 + canvas.TextExtent(caption.substr(0, bracket + 1)).Width, d.Y0, "X");
  }
}

void DrawShape(TCoverCanvas &canvas, const TDrawRecord &d) {
  canvas.SetPen(d.Pen);
  // P2 holds the fill type.
  switch (d.P2) {
  case sftTransparent:
    canvas.SetBrush(cbClear);
    break;
  case sftFilledWhite:
    canvas.SetBrush(cbSolidWhite);
    break;
  case sftFilledBlack:
    canvas.SetBrush(cbSolidBlack);
    break;
  default: // the brush of the shape before stays
    break;
  }
  const TCanvasRect box{d.X0, d.Y0, d.X1, d.Y1};
  // Squares and rounded squares draw like their rectangles, so the stored box alone gives their
  // proportions.
  switch (d.P1) {
  case stRectangle:
  case stSquare:
    canvas.Rectangle(box);
    break;
  case stRoundRect:
  case stRoundSquare: {
    // The corner is P5 percent of the larger side, e.g. 200 by 100 at 25 gives 50. It is bounded
    // before the integer conversion.
    double corner = std::trunc(std::max(d.Width, d.Height) * double(d.P5) * 0.01);
    int c = ClampCoordinate(int64_t(std::clamp(corner, -1e9, 1e9)));
    canvas.RoundRect(box, c, c);
    break;
  }
  case stEllipse:
  case stCircle:
    canvas.Ellipse(box);
    break;
  default:
    break;
  }
}

void DrawLine(TCoverCanvas &canvas, const TDrawRecord &d) {
  canvas.SetPen(d.Pen);
  // P4 holds the line style. Sloping up runs from the bottom-left corner to the top-right one.
  switch (d.P4) {
  case stHorizontal:
    canvas.Line(d.X0, d.Y0, d.X1, d.Y0);
    break;
  case stVertical:
    canvas.Line(d.X0, d.Y0, d.X0, d.Y1);
    break;
  case stAngleSlopingUp:
    canvas.Line(d.X0, d.Y1, d.X1, d.Y0);
    break;
  case stAngleSlopingDown:
    canvas.Line(d.X0, d.Y0, d.X1, d.Y1);
    break;
  default:
    break;
  }
}

void Draw(TCoverCanvas &canvas, const TDrawRecord &d, const TCoverValues &values,
          const std::string &message) {
  switch (d.Kind) {
  case cokLabel:
  case cokSymbol:
    DrawText(canvas, d, d.Caption);
    break;
  case cokShape:
    DrawShape(canvas, d);
    break;
  case cokLine:
    DrawLine(canvas, d);
    break;
  case cokImportance:
    DrawImportance(canvas, d, values);
    break;
  case cokField: {
    // Only the low byte of P6 picks the value, e.g. 0x103 selects 3. An index past
    // kCoverFieldCount draws the stored caption instead.
    const int field = d.P6 & 0xFF;
    DrawText(canvas, d, field < kCoverFieldCount ? values.Field(field) : d.Caption);
    break;
  }
  case cokMessage:
    canvas.SetFont(d.Font);
    canvas.SetBrush(cbClear);
    // The message wraps inside the scaled width and height, starting at the offset corner.
    canvas.DrawWrappedText({d.X0, d.Y0, d.X0 + d.Width, d.Y0 + d.Height}, message);
    break;
  default: // read and skipped
    break;
  }
}

} // namespace

int FontPixelSize(int points) {
  // MulDiv(points, 96, 72): rounded half away from zero.
  int64_t n = int64_t(points) * 96;
  // Adding half of 72 to the magnitude before dividing rounds it, e.g. 10 points gives 13 and -10
  // gives -13.
  int64_t q = (std::abs(n) + 36) / 72;
  return int(n < 0 ? -q : q);
}

void RenderCoverTemplate(TCoverCanvas &canvas, const std::string &templateName,
                         const TCoverValues &values, const std::string &message, int scale,
                         int ppi) {
  // A scale below 1 becomes 1, so the divisions in Prepare never divide by zero.
  scale = std::max(scale, 1);
  if (ppi <= 0)
    ppi = kDesignPpi;
  // When no bytes come back, nothing is drawn.
  std::optional<std::string> bytes = ReadTemplateBytes(templateName, kMaxTemplateBytes);
  if (!bytes)
    return;
  TValueReader reader(std::span(reinterpret_cast<const uint8_t *>(bytes->data()), bytes->size()));
  // One record is reused for each read. A failed read returns before the partly filled record is
  // drawn.
  TStoredCoverRecord stored;
  // At most kMaxDrawnRecords records are drawn, and any records after that are ignored.
  for (int drawn = 0; drawn < kMaxDrawnRecords; ++drawn) {
    if (!ReadStoredRecord(reader, stored))
      return;
    try {
      Draw(canvas, Prepare(stored, scale, ppi), values, message);
    } catch (const std::exception &) {
      // A drawing error ends the template like a bad value; what was drawn stays.
      return;
    }
  }
}

} // namespace coverdesign
