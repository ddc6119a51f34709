// The base of every object placed on a cover design surface: bounds in design
// pixels (the surface's zoom is applied when drawing), the Locked and
// Unselectable flags, the change check behind the design's "modified" state
// and the common pop-up menu. Objects are not widgets: the surface paints them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace coverdesign {

class TKBasePanel;
class TComponentWriter;
class TComponentReader;

struct TRectI {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRectI &) const = default;
  bool IsZero() const { return Left == 0 && Top == 0 && Right == 0 && Bottom == 0; }
};

// A font as the design file keeps it: the pixel height at 96 ppi (negative),
// from which the point size follows.
struct TObjectFont {
  std::string Name = "Arial";
  int32_t Color = 0;
  int32_t Height = -13; // 10 points
  std::string Pitch;    // "" = fpDefault; other identifiers kept as read
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;

  int32_t Size() const;
  void SetSize(int32_t points);
  bool operator==(const TObjectFont &) const = default;
};

struct TObjectPen {
  int32_t Color = 0;
  std::string Mode;  // "" = pmCopy; other identifiers kept as read
  std::string Style; // "" = psSolid
  int32_t Width = 1;
  bool operator==(const TObjectPen &) const = default;
};

// Measures text for fitting labels and sizing symbols (Qt supplies it).
class TTextMeasure {
public:
  virtual ~TTextMeasure() = default;
  // Width and height of text in pixels for font at pointSize.
  virtual void Measure(const TObjectFont &font, int pointSize, const std::string &text, int &width,
                       int &height) = 0;
};

// One entry of a pop-up menu; the Qt side turns the tree into QMenus.
struct TMenuEntry {
  std::string Caption; // "-" is a separator
  std::function<void()> Action;
  bool Checked = false;
  bool Checkable = false;
  bool Enabled = true;
  int Tag = 0;
  std::vector<TMenuEntry> Submenu;
};

// Integer rounding of value * num / den, halves to even (den > 0).
int32_t ScaleRound(int64_t value, int64_t num, int64_t den);
// A pen width drawn at scale: rounded halves to even, at least 1 when the
// pen has a width.
int32_t ScaledPenWidth(int32_t width, float scale);

class TKGraphicControl {
public:
  TKGraphicControl();
  virtual ~TKGraphicControl();
  TKGraphicControl(const TKGraphicControl &) = delete;
  TKGraphicControl &operator=(const TKGraphicControl &) = delete;

  // The class name under which the design file stores the object.
  virtual std::string ClassName() const = 0;

  std::string Name;
  int32_t Tag = 0;
  int32_t Cursor = 0;
  std::string Hint;

  int32_t Left() const { return left_; }
  int32_t Top() const { return top_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  TRectI BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  // Every bounds change runs BoundsChanged unless the object is being read.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetLeft(int32_t v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int32_t v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int32_t v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int32_t v) { SetBounds(left_, top_, width_, v); }

  bool Locked() const { return locked_; }
  void SetLocked(bool value);
  bool Unselectable() const { return unselectable_; }
  void SetUnselectable(bool value);

  // Zoom the object is drawn at (1.0 = 100 %); the bounds stay in design pixels.
  float Scale() const { return scale_; }
  void SetScale(float value);

  const TRectI &LastBounds() const { return lastBounds_; }
  bool Loading() const { return loading_; }
  void SetLoading(bool value) { loading_ = value; }
  bool IsLoaded() const { return loaded_; }

  TKBasePanel *Surface() const { return surface_; }
  void SetSurface(TKBasePanel *surface) { surface_ = surface; }

  // Builds the pop-up menu; subclasses append their entries.
  virtual void Loaded();
  virtual void BoundsChanged();
  // Sets check marks and enabled states before the menu shows.
  virtual void PopupOpening() {}
  virtual void ApplyFont(const TObjectFont &) {}

  void NotifyChange();
  void RequestSelectionUpdate();
  void CenterVertically();
  void CenterHorizontally();
  // A copy 25 pixels lower, in front; selected instead of this one when this
  // one was selected. Returns the copy.
  TKGraphicControl *Clone();

  // The design-file properties after the name, in the file's order.
  virtual void WriteProperties(TComponentWriter &w) const;
  // Reads the value of one property; false for a path the class lacks.
  virtual bool ReadProperty(const std::string &path, TComponentReader &r);

  std::vector<TMenuEntry> &Menu() { return menu_; }
  TMenuEntry *MenuItem(const std::string &caption);

  static TTextMeasure *Measure();
  static void SetMeasure(TTextMeasure *measure);

protected:
  // Plain bounds change: no check, no notice.
  void PlaceRaw(int32_t left, int32_t top, int32_t width, int32_t height);
  void Invalidate();

  std::vector<TMenuEntry> menu_;

private:
  int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool locked_ = false;
  bool unselectable_ = false;
  float scale_ = 1.0f;
  TRectI lastBounds_;
  bool inBoundsCheck_ = false;
  bool loading_ = false;
  bool loaded_ = false;
  TKBasePanel *surface_ = nullptr;
};

} // namespace coverdesign
