// The seven cover objects and the cover design surface that creates them
// from a dragged rectangle by the tool in use.
#pragma once

#include "coverdesign/cover_render.h"
#include "coverdesign/cover_template.h"
#include "coverdesign/cover_values.h"
#include "coverdesign/design_surface.h"

#include <string>
#include <vector>

namespace coverdesign {

class TFaxCoverBaseLabel : public TKGraphicControl {
public:
  TFaxCoverBaseLabel();
  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &text);
  TObjectFont Font;
  void SetFont(const TObjectFont &font);

  void Loaded() override;
  void BoundsChanged() override;
  void ApplyFont(const TObjectFont &font) override { SetFont(font); }
  virtual void EditFont();
  // Grows the object to its caption measured at 100 %.
  void FitToText();
  // Drawing point size at the current scale.
  int DrawPointSize() const;

  void WriteProperties(TComponentWriter &w) const override;
  bool ReadProperty(const std::string &path, TComponentReader &r) override;

protected:
  // Removes entries tagged 1000 or captioned "Font", "Alignment" or "Angle".
  void StripTextEntries();
  std::string caption_ = "Text";
};

class TFaxCoverLabel : public TFaxCoverBaseLabel {
public:
  std::string ClassName() const override { return "TFaxCoverLabel"; }
  void Loaded() override;
  void EditFont() override;
  void EditText();
  void InitialEdit() { EditText(); }
};

class TFaxCoverSymbol : public TFaxCoverBaseLabel {
public:
  TFaxCoverSymbol();
  std::string ClassName() const override { return "TFaxCoverSymbol"; }
  void Loaded() override;
  void BoundsChanged() override;
  void ApplyFont(const TObjectFont &) override {}
  void ChooseSymbol();
};

class TFaxCoverMessage : public TFaxCoverBaseLabel {
public:
  TFaxCoverMessage();
  std::string ClassName() const override { return "TFaxCoverMessage"; }
  void Loaded() override;
  void BoundsChanged() override;
};

class TFaxCoverImportance : public TFaxCoverBaseLabel {
public:
  TFaxCoverImportance();
  std::string ClassName() const override { return "TFaxCoverImportance"; }
  void Loaded() override;
  void BoundsChanged() override;
  void EditFont() override;
};

class TFaxCoverField : public TFaxCoverBaseLabel {
public:
  TFaxCoverField();
  std::string ClassName() const override { return "TFaxCoverField"; }
  void Loaded() override;
  void BoundsChanged() override;
  void PopupOpening() override;
  void EditFont() override;
  TCoverFieldType CoverFieldType = cfDate;
  // Takes the field's type and caption from the menu entry at ordinal.
  void ChooseField(int ordinal);

  void WriteProperties(TComponentWriter &w) const override;
  bool ReadProperty(const std::string &path, TComponentReader &r) override;
};

class TFaxCoverShapes : public TKGraphicControl {
public:
  TFaxCoverShapes();
  std::string ClassName() const override { return "TFaxCoverShapes"; }
  void Loaded() override;
  void PopupOpening() override;
  TShapeFillType ShapeFilltype = sftTransparent;
  TObjectPen Pen;
  int32_t RoundPerc = 25;
  TShapeType Shape = stRectangle;

  void WriteProperties(TComponentWriter &w) const override;
  bool ReadProperty(const std::string &path, TComponentReader &r) override;
};

class TFaxCoverLine : public TKGraphicControl {
public:
  TFaxCoverLine();
  std::string ClassName() const override { return "TFaxCoverLine"; }
  void Loaded() override;
  void PopupOpening() override;
  TLineStyle LineStyle = stHorizontal;
  TObjectPen Pen;
  void StretchToEdges();

  void WriteProperties(TComponentWriter &w) const override;
  bool ReadProperty(const std::string &path, TComponentReader &r) override;
};

enum TLPanelState {
  psPointing,
  psLabel,
  psSymbolLabel,
  psRectangle,
  psEllipse,
  psRoundRectangle,
  psLine,
  psMessage,
  psImportance,
  psField
};

// Makes the seven classes known to the design-file reader.
void RegisterCoverClasses();

class TFaxCoverPanel : public TKBasePanel {
public:
  TFaxCoverPanel();
  TLPanelState PanelState() const { return state_; }
  void SetPanelState(TLPanelState state);
  void NewObject(const TRectI &r) override;

private:
  TLPanelState state_ = psPointing;
};

// The render file's records for the surface's objects in z-order.
std::vector<TCoverTemplateRecord> CoverTemplateRecords(const TKBasePanel &surface);
// The render file of the surface (the records above, written as the
// record-list WriteCoverTemplate writes them).
void WriteCoverTemplate(const TKBasePanel &surface, const std::string &fileName);

// The character of a symbol list position (code - 32) as the design file's
// text reader gives it: codes above 127 are Windows-1252 characters.
std::string SymbolCharacter(int index);
// The list position of a symbol caption's character.
int SymbolIndex(const std::string &caption);

} // namespace coverdesign
