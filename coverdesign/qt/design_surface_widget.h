// The cover design surface on screen: paints the page, the objects (with the
// cover painter, so screen and fax page agree), the selection marks and the
// XOR frames; turns Qt's mouse and key events into the surface model's and
// shows its menus and dialogs.
#pragma once

#include "coverdesign/cover_objects.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;
class QPainter;

namespace coverdesign {

// Text measured with the fonts the surface draws (symbol stand-ins included).
class TQtTextMeasure : public TTextMeasure {
public:
  void Measure(const TObjectFont &font, int pointSize, const std::string &text, int &width,
               int &height) override;
};

// The font dialog behind "Font": effects false hides the effects group.
using TFontChooser =
    std::function<std::optional<TObjectFont>(const TObjectFont &start, bool effects, QWidget *)>;
std::optional<TObjectFont> RunFontDialog(const TObjectFont &start, bool effects, QWidget *parent,
                                         bool scalableOnly = false);
// Replaces the chooser every font choice of the designer goes through
// (empty: the font dialog); gives the previous one.
TFontChooser SetFontChooser(TFontChooser chooser);
std::optional<TObjectFont> ChooseDesignerFont(const TObjectFont &start, bool effects,
                                              QWidget *parent, bool scalableOnly = false);

Qt::CursorShape CursorFor(TCursorShape shape);
// A menu for entries; its actions run the entries' actions.
QMenu *BuildMenu(std::vector<TMenuEntry> &entries, QWidget *parent);

class TDesignSurfaceWidget : public QWidget, public TDesignerUi {
public:
  explicit TDesignSurfaceWidget(QWidget *parent = nullptr);
  ~TDesignSurfaceWidget() override;

  TFaxCoverPanel &Panel() { return panel_; }
  // Optional background pictures (nothing in the program sets them).
  QImage Picture;
  QImage ColorPicture;
  // The last menu shown (kept until the next one).
  QMenu *LastMenu() const { return lastMenu_; }
  // Sets the zoom and resizes the widget to the page.
  void SetZoom(int percent);
  // The page as painted.
  QImage Compose();

  // TDesignerUi
  void ShowMenu(std::vector<TMenuEntry> &entries, int x, int y) override;
  std::optional<TObjectFont> ChooseFont(const TObjectFont &start, bool effects) override;
  std::optional<std::string> EditText(const std::string &text) override;
  std::optional<TSymbolChoice> ChooseSymbol(const TObjectFont &font, int index) override;
  void Repaint() override;
  void Post(std::function<void()> fn) override;

protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void keyReleaseEvent(QKeyEvent *e) override;
  void leaveEvent(QEvent *) override;
  bool focusNextPrevChild(bool) override { return false; }

private:
  void PaintPage(QPainter &p);
  void PaintObject(QPainter &p, const TKGraphicControl &obj);
  void DrawSelectionMarks(QPainter &p);
  void PaintFrames(QPainter &p);
  void SyncCursor();

  TFaxCoverPanel panel_;
  TQtTextMeasure measure_;
  QMenu *lastMenu_ = nullptr;
};

} // namespace coverdesign
