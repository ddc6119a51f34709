// A label that behaves as a web link and opens its address through the URL
// service.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class QAction;
class QMenu;

namespace app {

// A label that acts as a web link: blue and underlined, pointing-hand cursor,
// ActiveColor while the left button is down; a click opens URL (or the
// caption when URL is blank) through the URL service, and the context menu's
// "Copy" puts the caption on the clipboard.
class TUrlLabel : public QLabel {
  Q_OBJECT
public:
  explicit TUrlLabel(QWidget *parent = nullptr);
  ~TUrlLabel() override;

  QString URL;
  QColor ActiveColor{128, 0, 128};

  // The address a click opens: URL when its trimmed text is not empty, else the caption.
  QString Address() const;
  // What a click does after its event: opens Address() when it is not blank.
  void Click();

  QMenu *PopupMenu() const { return menu_; }
  QAction *CopyItem() const { return copy_; }

signals:
  void clicked();

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  void SetFontColor(const QColor &color);
  void CopyClick();

  QColor savedColor_;
  QMenu *menu_;
  QAction *copy_;
};

} // namespace app
