// The cover objects' drawing, menus, fonts and pens, their reading and writing
// in cover files, and the design surface that places new objects.
#include "coverdesign/cover_objects.h"

#include "coverdesign/object_filer.h"
#include "coverdesign/template_text.h"

#include <algorithm>
#include <cmath>

namespace coverdesign {
namespace {

// Builds a menu entry. The action defaults to none, as separators and submenu heads use, and the
// tag defaults to 0.
TMenuEntry Entry(std::string caption, std::function<void()> action = nullptr, int tag = 0) {
  TMenuEntry e;
  e.Caption = std::move(caption);
  e.Action = std::move(action);
  e.Tag = tag;
  return e;
}

// Both tables are indexed by TCoverFieldType's ordinal: the first gives the menu text and the
// bracketed caption, the second the identifier stored in cover files.
const char *const kFieldEntries[kCoverFieldCount] = {
    "Date",   "Time",           "Regarding",  "Recipient",   "Recipient Fax",
    "Sender", "Sender Company", "Sender Fax", "Sender Phone"};
const char *const kFieldIdents[kCoverFieldCount] = {
    "cfDate",   "cfTime",          "cfRegarding", "cfRecipient",  "cfRecipientFax",
    "cfSender", "cfSenderCompany", "cfSenderFax", "cfSenderVoice"};
// Each identifier table is indexed by its enum's value when writing and searched by IdentIndex
// when reading, so its order must match the enum's.
const char *const kFillIdents[] = {"sftTransparent", "sftFilledWhite", "sftFilledBlack"};
const char *const kShapeIdents[] = {"stRectangle",   "stSquare",  "stRoundRect",
                                    "stRoundSquare", "stEllipse", "stCircle"};
const char *const kLineIdents[] = {"stHorizontal", "stVertical", "stAngleSlopingUp",
                                   "stAngleSlopingDown"};

// A linear search for the identifier just read; an unknown identifier goes to the reader's Fail
// with the identifier in the message.
template <size_t N> int IdentIndex(TComponentReader &r, const char *const (&names)[N]) {
  const std::string id = r.Ident();
  for (size_t i = 0; i < N; ++i)
    if (id == names[i])
      return int(i);
  r.Fail("Invalid property value " + id);
}

void WriteFont(TComponentWriter &w, const TObjectFont &f) {
  // Colour, height, name and style are written on every save; only the pitch is left out when it
  // has its default.
  w.Path("Font.Color");
  w.Integer(f.Color);
  w.Path("Font.Height");
  w.Integer(f.Height);
  // Written even when empty: a name read as "" must not come back as the default.
  w.Path("Font.Name");
  w.String(f.Name);
  if (!f.Pitch.empty() && f.Pitch != "fpDefault") {
    w.Path("Font.Pitch");
    w.Ident(f.Pitch);
  }
  std::vector<std::string> style;
  if (f.Bold)
    style.push_back("fsBold");
  if (f.Italic)
    style.push_back("fsItalic");
  if (f.Underline)
    style.push_back("fsUnderline");
  if (f.StrikeOut)
    style.push_back("fsStrikeOut");
  // The style set is written even when empty, which ReadFont reads back as all four flags cleared.
  w.Path("Font.Style");
  w.Set(style);
}

// Returns false for a path that is not a font property, so the caller can try others; a value out
// of range goes to Fail.
bool ReadFont(const std::string &path, TComponentReader &r, TObjectFont &f) {
  if (path == "Font.Color") {
    f.Color = r.Integer();
  } else if (path == "Font.Height") {
    const int32_t h = r.Integer();
    // Heights are stored negative, from -1 to -1000; a zero or positive height is rejected.
    if (h < -1000 || h > -1)
      r.Fail("Font.Height out of range: " + std::to_string(h));
    f.Height = h;
  } else if (path == "Font.Name") {
    f.Name = r.String();
  } else if (path == "Font.Pitch") {
    f.Pitch = r.Ident();
  } else if (path == "Font.Style") {
    // The set read replaces the whole style rather than adding to it.
    f.Bold = f.Italic = f.Underline = f.StrikeOut = false;
    for (const std::string &s : r.Set()) {
      if (s == "fsBold")
        f.Bold = true;
      else if (s == "fsItalic")
        f.Italic = true;
      else if (s == "fsUnderline")
        f.Underline = true;
      else if (s == "fsStrikeOut")
        f.StrikeOut = true;
      else
        r.Fail("Invalid font style " + s);
    }
  } else {
    return false;
  }
  return true;
}

// Only values that differ from the defaults (colour 0, pmCopy, psSolid, width 1) are written, so a
// property missing from the file stands for its default.
void WritePen(TComponentWriter &w, const TObjectPen &p) {
  if (p.Color != 0) {
    w.Path("Pen.Color");
    w.Integer(p.Color);
  }
  if (!p.Mode.empty() && p.Mode != "pmCopy") {
    w.Path("Pen.Mode");
    w.Ident(p.Mode);
  }
  if (!p.Style.empty() && p.Style != "psSolid") {
    w.Path("Pen.Style");
    w.Ident(p.Style);
  }
  if (p.Width != 1) {
    w.Path("Pen.Width");
    w.Integer(p.Width);
  }
}

bool ReadPen(const std::string &path, TComponentReader &r, TObjectPen &p) {
  if (path == "Pen.Color") {
    p.Color = r.Integer();
  } else if (path == "Pen.Mode") {
    p.Mode = r.Ident();
  } else if (path == "Pen.Style") {
    p.Style = r.Ident();
  } else if (path == "Pen.Width") {
    const int32_t v = r.Integer();
    // Accepted widths run from 0 to 100, wider than the 1 to 10 the menu offers.
    if (v < 0 || v > 100)
      r.Fail("Pen.Width out of range: " + std::to_string(v));
    p.Width = v;
  } else {
    return false;
  }
  return true;
}

// Ten checkable entries, "1 Point" to "10 Point". Each lambda holds a reference to pen and the
// object pointer, so both must live as long as the menu; callers pass the object's own Pen member.
std::vector<TMenuEntry> ThicknessEntries(TObjectPen &pen, TKGraphicControl *obj) {
  std::vector<TMenuEntry> sub;
  for (int n = 1; n <= 10; ++n) {
    sub.push_back(Entry(std::to_string(n) + " Point", [&pen, obj, n] {
      pen.Width = n;
      obj->NotifyChange();
    }));
    sub.back().Checkable = true;
  }
  return sub;
}

} // namespace

// Index i names the byte i + 32, decoded as template text, so index 0 is the byte 32 and index 223
// the byte 255.
std::string SymbolCharacter(int index) {
  return DecodeTemplateText(std::string(1, char(index + 32)));
}

// Returns the first index whose character starts the caption. A caption matching none falls back
// to its first byte minus 32, and an empty caption gives -1.
int SymbolIndex(const std::string &caption) {
  for (int i = 0; i < 224; ++i)
    if (caption.starts_with(SymbolCharacter(i)))
      return i;
  return caption.empty() ? -1 : int(static_cast<unsigned char>(caption[0])) - 32;
}

namespace {

template <class T> std::unique_ptr<TKGraphicControl> Make() { return std::make_unique<T>(); }

} // namespace

// ---- text objects ----

TFaxCoverBaseLabel::TFaxCoverBaseLabel() { PlaceRaw(0, 0, 142, 33); }

// An unchanged caption is neither reported nor repainted.
void TFaxCoverBaseLabel::SetCaption(const std::string &text) {
  if (text == caption_)
    return;
  caption_ = text;
  NotifyChange();
  Invalidate();
}

void TFaxCoverBaseLabel::SetFont(const TObjectFont &font) {
  if (font == Font)
    return;
  Font = font;
  // While loading, the font is set without reporting a change, but it is still repainted.
  if (!Loading())
    NotifyChange();
  Invalidate();
}

int TFaxCoverBaseLabel::DrawPointSize() const {
  // The scaled size is truncated toward zero: size 12 at scale 1.5 gives 18, and at scale 0.7
  // gives 8.
  return Scale() != 1.0f ? int(std::trunc(Font.Size() * Scale())) : Font.Size();
}

void TFaxCoverBaseLabel::Loaded() {
  TKGraphicControl::Loaded();
  // Every text object's menu starts with a separator and Font; subclasses add to this or strip it.
  menu_.push_back(Entry("-"));
  menu_.push_back(Entry("Font", [this] { EditFont(); }));
}

// Removes the Text entry (tag 1000) and the Font, Alignment and Angle entries, so subclasses can
// rebuild the text part of the menu their own way.
void TFaxCoverBaseLabel::StripTextEntries() {
  std::erase_if(menu_, [](const TMenuEntry &e) {
    return e.Tag == 1000 || e.Caption == "Font" || e.Caption == "Alignment" || e.Caption == "Angle";
  });
  // The removal leaves a separator without an entry after it.
  while (!menu_.empty() && menu_.back().Caption == "-")
    menu_.pop_back();
}

void TFaxCoverBaseLabel::BoundsChanged() {
  TKGraphicControl::BoundsChanged();
  // Keeps each side at least 1 pixel: a 0 x 5 label becomes 1 x 5.
  if (Width() < 1 || Height() < 1)
    SetBounds(Left(), Top(), std::max(Width(), 1), std::max(Height(), 1));
}

void TFaxCoverBaseLabel::EditFont() {
  if (!Surface() || !Surface()->Ui)
    return;
  auto chosen = Surface()->Ui->ChooseFont(Font, false);
  if (!chosen)
    return;
  TObjectFont f = *chosen;
  // Only black and white are kept; any other chosen colour, such as 0x0000FF, becomes black.
  if (f.Color != 0 && f.Color != 0xFFFFFF)
    f.Color = 0;
  // Underline and strike-out are not offered; the object's own stay.
  f.Underline = Font.Underline;
  f.StrikeOut = Font.StrikeOut;
  // SetFont reports a change only when the font differs, so the next call reports one in every
  // case.
  SetFont(f);
  NotifyChange();
}

void TFaxCoverBaseLabel::FitToText() {
  TTextMeasure *m = Measure();
  if (!m)
    return;
  int w = 0, h = 0, wb = 0, hb = 0;
  // The width is measured with a trailing space added, and the height from the caption alone. The
  // results only grow the frame, never shrink it.
  m->Measure(Font, Font.Size(), caption_ + " ", wb, hb);
  m->Measure(Font, Font.Size(), caption_, w, h);
  // A 142 x 33 label whose text plus a space measures 160 wide and whose text is 20 high becomes
  // 160 x 33.
  const int width = std::max(Width(), wb);
  const int height = std::max(Height(), h);
  SetBounds(Left(), Top(), width, height);
}

void TFaxCoverBaseLabel::WriteProperties(TComponentWriter &w) const {
  TKGraphicControl::WriteProperties(w);
  // An empty caption is left out of the file.
  if (!caption_.empty()) {
    w.Path("Caption");
    w.String(caption_);
  }
  WriteFont(w, Font);
}

bool TFaxCoverBaseLabel::ReadProperty(const std::string &path, TComponentReader &r) {
  // Base properties are tried first, then Caption, then the font; false from the font means the
  // path is unknown here.
  if (TKGraphicControl::ReadProperty(path, r))
    return true;
  if (path == "Caption") {
    caption_ = r.String();
    return true;
  }
  return ReadFont(path, r, Font);
}

void TFaxCoverLabel::Loaded() {
  TFaxCoverBaseLabel::Loaded();
  // Tag 1000 marks this entry for StripTextEntries.
  menu_.push_back(Entry(
      "Text", [this] { EditText(); }, 1000));
}

void TFaxCoverLabel::EditFont() {
  TFaxCoverBaseLabel::EditFont();
  FitToText();
}

void TFaxCoverLabel::EditText() {
  if (!Surface() || !Surface()->Ui)
    return;
  auto text = Surface()->Ui->EditText(caption_);
  if (!text)
    return;
  // The frame is refitted after the caption changes, so it covers the new text.
  SetCaption(*text);
  FitToText();
  Invalidate();
}

TFaxCoverSymbol::TFaxCoverSymbol() {
  // The default character, drawn in the symbol font at 24 points.
  caption_ = "[";
  Font.Name = "WingDings";
  Font.SetSize(24);
}

void TFaxCoverSymbol::Loaded() {
  TFaxCoverBaseLabel::Loaded();
  // Symbols lose the text entries, Font included, and get their own chooser in their place.
  StripTextEntries();
  menu_.push_back(Entry("-"));
  menu_.push_back(Entry("Sigilo", [this] { ChooseSymbol(); }));
}

void TFaxCoverSymbol::BoundsChanged() {
  TFaxCoverBaseLabel::BoundsChanged();
  // Refitting is skipped while loading, and when there is no surface or measure to size by.
  if (Loading() || !Surface() || !Measure())
    return;
  int w = 0, h = 0;
  Measure()->Measure(Font, Font.Size(), caption_, w, h);
  // The frame is 1.1 times the character's measured size, truncated: 40 x 30 becomes 44 x 33.
  const int fw = int(std::trunc(w * 1.1)), fh = int(std::trunc(h * 1.1));
  // The sizes are compared first, so a frame already the right size is not set again.
  if (fw != Width() || fh != Height())
    SetBounds(Left(), Top(), fw, fh);
  RequestSelectionUpdate();
}

void TFaxCoverSymbol::ChooseSymbol() {
  if (!Surface() || !Surface()->Ui)
    return;
  auto choice = Surface()->Ui->ChooseSymbol(Font, SymbolIndex(caption_));
  if (!choice)
    return;
  // The chosen font is taken even when no character was chosen.
  Font = choice->Font;
  // Nothing chosen keeps the character.
  if (choice->Index >= 0 && choice->Index < 224)
    caption_ = SymbolCharacter(choice->Index);
  NotifyChange();
  // Called directly so that the frame is refitted to the new character and font.
  BoundsChanged();
  Invalidate();
}

TFaxCoverMessage::TFaxCoverMessage() { caption_ = "[Fax Message]"; }

void TFaxCoverMessage::Loaded() {
  TFaxCoverBaseLabel::Loaded();
  StripTextEntries();
  menu_.push_back(Entry("-"));
  menu_.push_back(Entry("Font", [this] { EditFont(); }));
}

void TFaxCoverMessage::BoundsChanged() {
  TFaxCoverBaseLabel::BoundsChanged();
  // Selection handles follow the frame once loading is over.
  if (!Loading())
    RequestSelectionUpdate();
}

TFaxCoverImportance::TFaxCoverImportance() { caption_ = kImportanceCaption; }

void TFaxCoverImportance::Loaded() {
  TFaxCoverBaseLabel::Loaded();
  StripTextEntries();
  menu_.push_back(Entry("-"));
  menu_.push_back(Entry("Font", [this] { EditFont(); }));
}

void TFaxCoverImportance::BoundsChanged() {
  TFaxCoverBaseLabel::BoundsChanged();
  if (!Loading())
    RequestSelectionUpdate();
}

void TFaxCoverImportance::EditFont() {
  TFaxCoverBaseLabel::EditFont();
  FitToText();
}

TFaxCoverField::TFaxCoverField() { caption_ = "[Date]"; }

void TFaxCoverField::Loaded() {
  TFaxCoverBaseLabel::Loaded();
  StripTextEntries();
  menu_.push_back(Entry("-"));
  menu_.push_back(Entry("Font", [this] { EditFont(); }));
  TMenuEntry field = Entry("Field");
  // One checkable entry per field type, in the order of kFieldEntries; choosing an entry passes
  // its ordinal.
  for (int i = 0; i < kCoverFieldCount; ++i) {
    field.Submenu.push_back(Entry(kFieldEntries[i], [this, i] { ChooseField(i); }));
    field.Submenu.back().Checkable = true;
  }
  menu_.push_back(std::move(field));
}

void TFaxCoverField::ChooseField(int ordinal) {
  // Ordinals outside the field table are ignored.
  if (ordinal < 0 || ordinal >= kCoverFieldCount)
    return;
  if (CoverFieldType != TCoverFieldType(ordinal)) {
    CoverFieldType = TCoverFieldType(ordinal);
    NotifyChange();
  }
  // The caption is set on every choice, even when the type stays the same: ordinal 7 gives
  // "[Sender Fax]". The frame is then refitted.
  SetCaption(std::string("[") + kFieldEntries[ordinal] + "]");
  FitToText();
}

void TFaxCoverField::PopupOpening() {
  // Checks only the entry at the current type's ordinal.
  if (TMenuEntry *field = MenuItem("Field"))
    for (int i = 0; i < int(field->Submenu.size()); ++i)
      field->Submenu[size_t(i)].Checked = i == int(CoverFieldType);
}

void TFaxCoverField::BoundsChanged() {
  TFaxCoverBaseLabel::BoundsChanged();
  if (!Loading())
    RequestSelectionUpdate();
}

void TFaxCoverField::EditFont() {
  TFaxCoverBaseLabel::EditFont();
  FitToText();
}

void TFaxCoverField::WriteProperties(TComponentWriter &w) const {
  TFaxCoverBaseLabel::WriteProperties(w);
  w.Path("CoverFieldType");
  // The field type is always written, by its identifier.
  w.Ident(kFieldIdents[CoverFieldType]);
}

bool TFaxCoverField::ReadProperty(const std::string &path, TComponentReader &r) {
  // CoverFieldType is matched before the base class sees the path.
  if (path == "CoverFieldType") {
    CoverFieldType = TCoverFieldType(IdentIndex(r, kFieldIdents));
    return true;
  }
  return TFaxCoverBaseLabel::ReadProperty(path, r);
}

// ---- shapes and lines ----

TFaxCoverShapes::TFaxCoverShapes() { PlaceRaw(0, 0, 25, 25); }

void TFaxCoverShapes::Loaded() {
  TKGraphicControl::Loaded();
  menu_.push_back(Entry("-"));
  TMenuEntry thick = Entry("Line Thickness");
  // The thickness entries edit this object's Pen.
  thick.Submenu = ThicknessEntries(Pen, this);
  menu_.push_back(std::move(thick));
  menu_.push_back(Entry("-"));
  const char *fills[] = {"Transparent", "Filled - White", "Filled - Black"};
  for (int i = 0; i < 3; ++i) {
    menu_.push_back(Entry(fills[i], [this, i] {
      ShapeFilltype = TShapeFillType(i);
      NotifyChange();
      Invalidate();
    }));
    menu_.back().Checkable = true;
  }
  // The rounding submenu exists only when Shape is already round at the time Loaded runs, so Shape
  // must be set first; NewObject sets it before placing the object.
  if (Shape == stRoundRect || Shape == stRoundSquare) {
    menu_.push_back(Entry("-"));
    TMenuEntry round = Entry("Degree of Rounding");
    // Seven choices, 20 % to 80 % in steps of 10, none of them checkable; the default of 25
    // matches none.
    for (int p = 20; p <= 80; p += 10)
      round.Submenu.push_back(Entry(std::to_string(p) + " %", [this, p] {
        RoundPerc = p;
        NotifyChange();
        Invalidate();
      }));
    menu_.push_back(std::move(round));
  }
}

void TFaxCoverShapes::PopupOpening() {
  const char *fills[] = {"Transparent", "Filled - White", "Filled - Black"};
  // Checks the fill entry for the current fill.
  for (int i = 0; i < 3; ++i)
    if (TMenuEntry *e = MenuItem(fills[i]))
      e->Checked = int(ShapeFilltype) == i;
  // Checks the thickness entry equal to Pen.Width; a width outside 1 to 10 checks none.
  if (TMenuEntry *t = MenuItem("Line Thickness"))
    for (int i = 0; i < int(t->Submenu.size()); ++i)
      t->Submenu[size_t(i)].Checked = Pen.Width == i + 1;
}

void TFaxCoverShapes::WriteProperties(TComponentWriter &w) const {
  TKGraphicControl::WriteProperties(w);
  // The fill is always written; rounding and shape are written only when they differ from 25 and
  // stRectangle.
  w.Path("ShapeFilltype");
  w.Ident(kFillIdents[ShapeFilltype]);
  WritePen(w, Pen);
  if (RoundPerc != 25) {
    w.Path("RoundPerc");
    w.Integer(RoundPerc);
  }
  if (Shape != stRectangle) {
    w.Path("Shape");
    w.Ident(kShapeIdents[Shape]);
  }
}

bool TFaxCoverShapes::ReadProperty(const std::string &path, TComponentReader &r) {
  // Base and pen properties are tried before the shape's own.
  if (TKGraphicControl::ReadProperty(path, r) || ReadPen(path, r, Pen))
    return true;
  if (path == "ShapeFilltype") {
    ShapeFilltype = TShapeFillType(IdentIndex(r, kFillIdents));
  } else if (path == "RoundPerc") {
    const int32_t v = r.Integer();
    // Rounding must be 0 to 100.
    if (v < 0 || v > 100)
      r.Fail("RoundPerc out of range: " + std::to_string(v));
    RoundPerc = v;
  } else if (path == "Shape") {
    Shape = TShapeType(IdentIndex(r, kShapeIdents));
  } else {
    return false;
  }
  return true;
}

TFaxCoverLine::TFaxCoverLine() { PlaceRaw(0, 0, 10, 10); }

void TFaxCoverLine::Loaded() {
  TKGraphicControl::Loaded();
  menu_.push_back(Entry("-"));
  TMenuEntry style = Entry("Style");
  // In TLineStyle order, matching kLineIdents.
  const char *styles[] = {"Horizontal", "Vertical", "Angled Sloping Up", "Angled Sloping Down"};
  for (int i = 0; i < 4; ++i) {
    style.Submenu.push_back(Entry(styles[i], [this, i] {
      NotifyChange();
      LineStyle = TLineStyle(i);
      Invalidate();
    }));
    style.Submenu.back().Checkable = true;
  }
  menu_.push_back(std::move(style));
  TMenuEntry thick = Entry("Line Thickness");
  thick.Submenu = ThicknessEntries(Pen, this);
  menu_.push_back(std::move(thick));
  menu_.push_back(Entry("-"));
  menu_.push_back(Entry("Stretch To Edges", [this] { StretchToEdges(); }));
}

void TFaxCoverLine::PopupOpening() {
  if (TMenuEntry *s = MenuItem("Style"))
    for (int i = 0; i < int(s->Submenu.size()); ++i)
      s->Submenu[size_t(i)].Checked = int(LineStyle) == i;
  if (TMenuEntry *t = MenuItem("Line Thickness"))
    for (int i = 0; i < int(t->Submenu.size()); ++i)
      t->Submenu[size_t(i)].Checked = Pen.Width == i + 1;
}

void TFaxCoverLine::StretchToEdges() {
  if (!Surface())
    return;
  // Horizontal lines span the design's full width and vertical ones its full height; angled lines
  // keep their bounds but are still repainted.
  if (LineStyle == stHorizontal)
    SetBounds(0, Top(), Surface()->DesignWidth, Height());
  else if (LineStyle == stVertical)
    SetBounds(Left(), 0, Width(), Surface()->DesignHeight);
  Invalidate();
}

void TFaxCoverLine::WriteProperties(TComponentWriter &w) const {
  TKGraphicControl::WriteProperties(w);
  // Horizontal is the default and is not written.
  if (LineStyle != stHorizontal) {
    w.Path("LineStyle");
    w.Ident(kLineIdents[LineStyle]);
  }
  WritePen(w, Pen);
}

bool TFaxCoverLine::ReadProperty(const std::string &path, TComponentReader &r) {
  if (TKGraphicControl::ReadProperty(path, r) || ReadPen(path, r, Pen))
    return true;
  if (path == "LineStyle") {
    LineStyle = TLineStyle(IdentIndex(r, kLineIdents));
    return true;
  }
  // False means the path is unknown to lines.
  return false;
}

// ---- the cover surface ----

void RegisterCoverClasses() {
  // Binds each cover class name to a factory that makes a default object of that class.
  RegisterDesignClass("TFaxCoverLabel", Make<TFaxCoverLabel>);
  RegisterDesignClass("TFaxCoverSymbol", Make<TFaxCoverSymbol>);
  RegisterDesignClass("TFaxCoverShapes", Make<TFaxCoverShapes>);
  RegisterDesignClass("TFaxCoverLine", Make<TFaxCoverLine>);
  RegisterDesignClass("TFaxCoverMessage", Make<TFaxCoverMessage>);
  RegisterDesignClass("TFaxCoverImportance", Make<TFaxCoverImportance>);
  RegisterDesignClass("TFaxCoverField", Make<TFaxCoverField>);
}

// Each panel registers the cover classes when it is made.
TFaxCoverPanel::TFaxCoverPanel() { RegisterCoverClasses(); }

void TFaxCoverPanel::SetPanelState(TLPanelState state) {
  if (state == state_)
    return;
  state_ = state;
  // Pointing uses the default cursor; every object-placing state shows crDrag.
  Pointing = state == psPointing;
  ScreenCursor = Pointing ? crDefault : crDrag;
}

void TFaxCoverPanel::NewObject(const TRectI &rect) {
  TRectI r = rect;
  // Small drags get a usable size: a 10 x 5 drag at (100, 200) gives the rectangle from (100, 200)
  // to (150, 215).
  if (r.Right - r.Left < 25)
    r.Right = r.Left + 50;
  if (r.Bottom - r.Top < 15)
    r.Bottom = r.Top + 15;
  // Builds the object's menu with Loaded before handing ownership to the panel, and returns a raw
  // pointer because the unique pointer is moved away.
  auto place = [&](std::unique_ptr<TKGraphicControl> obj) {
    obj->Loaded();
    TKGraphicControl *raw = obj.get();
    Insert(std::move(obj));
    return raw;
  };
  switch (state_) {
  // Nothing is placed while pointing.
  case psPointing:
    return;
  case psLabel: {
    auto label = std::make_unique<TFaxCoverLabel>();
    label->SetCaption("<text>");
    // New labels, messages, importance marks and fields take the panel's current Font.
    label->Font = Font;
    auto *raw = static_cast<TFaxCoverLabel *>(place(std::move(label)));
    AddNewObject(raw, r);
    // A new label opens its text for editing at once.
    raw->InitialEdit();
    return;
  }
  case psSymbolLabel: {
    auto *raw = static_cast<TFaxCoverSymbol *>(place(std::make_unique<TFaxCoverSymbol>()));
    AddNewObject(raw, r);
    // A new symbol asks for its character at once.
    raw->ChooseSymbol();
    return;
  }
  case psRectangle:
  case psEllipse:
  case psRoundRectangle: {
    auto shape = std::make_unique<TFaxCoverShapes>();
    // The round-rectangle tool makes stRoundRect; no tool here makes squares or circles.
    shape->Shape = state_ == psRectangle ? stRectangle
                   : state_ == psEllipse ? stEllipse
                                         : stRoundRect;
    AddNewObject(place(std::move(shape)), r);
    return;
  }
  case psLine: {
    auto line = std::make_unique<TFaxCoverLine>();
    // New lines start vertical.
    line->LineStyle = stVertical;
    AddNewObject(place(std::move(line)), r);
    return;
  }
  case psMessage: {
    auto msg = std::make_unique<TFaxCoverMessage>();
    msg->Font = Font;
    AddNewObject(place(std::move(msg)), r);
    return;
  }
  case psImportance:
  case psField: {
    std::unique_ptr<TFaxCoverBaseLabel> obj;
    if (state_ == psImportance)
      obj = std::make_unique<TFaxCoverImportance>();
    else
      obj = std::make_unique<TFaxCoverField>();
    obj->Font = Font;
    auto *raw = static_cast<TFaxCoverBaseLabel *>(place(std::move(obj)));
    AddNewObject(raw, r);
    // Importance and field objects are sized to their text after placing.
    raw->FitToText();
    return;
  }
  }
}

// ---- render file ----

std::vector<TCoverTemplateRecord> CoverTemplateRecords(const TKBasePanel &surface) {
  std::vector<TCoverTemplateRecord> records;
  for (const auto &o : surface.Objects()) {
    TCoverTemplateRecord r;
    r.Left = o->Left();
    r.Top = o->Top();
    r.Width = o->Width();
    r.Height = o->Height();
    // Copies the kind, caption and font into the record for every text kind.
    auto text = [&](const TFaxCoverBaseLabel &l, TCoverObjectKind kind) {
      r.Kind = kind;
      r.Caption = l.Caption();
      r.FontName = l.Font.Name;
      r.FontSize = l.Font.Size();
      r.Bold = l.Font.Bold;
      r.Italic = l.Font.Italic;
      r.Underline = l.Font.Underline;
    };
    // The class order of the render file.
    if (auto *l = dynamic_cast<const TFaxCoverLabel *>(o.get())) {
      text(*l, cokLabel);
    } else if (auto *s = dynamic_cast<const TFaxCoverSymbol *>(o.get())) {
      text(*s, cokSymbol);
    } else if (auto *sh = dynamic_cast<const TFaxCoverShapes *>(o.get())) {
      r.Kind = cokShape;
      // Shapes use P1 for the shape, P2 for the fill, P3 for the pen width and P5 for the
      // rounding; lines use P3 and P4, and fields use P6.
      r.P1 = sh->Shape;
      r.P2 = sh->ShapeFilltype;
      r.P3 = sh->Pen.Width;
      r.P5 = sh->RoundPerc;
    } else if (auto *ln = dynamic_cast<const TFaxCoverLine *>(o.get())) {
      r.Kind = cokLine;
      r.P3 = ln->Pen.Width;
      r.P4 = ln->LineStyle;
    } else if (auto *im = dynamic_cast<const TFaxCoverImportance *>(o.get())) {
      text(*im, cokImportance);
    } else if (auto *f = dynamic_cast<const TFaxCoverField *>(o.get())) {
      text(*f, cokField);
      r.P6 = f->CoverFieldType;
    } else if (auto *m = dynamic_cast<const TFaxCoverMessage *>(o.get())) {
      text(*m, cokMessage);
    } else {
      // Objects of any other class are left out of the render file.
      continue;
    }
    records.push_back(std::move(r));
  }
  return records;
}

// Writes the records in the surface's object order.
void WriteCoverTemplate(const TKBasePanel &surface, const std::string &fileName) {
  WriteCoverTemplate(CoverTemplateRecords(surface), fileName);
}

} // namespace coverdesign
