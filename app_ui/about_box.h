// The "About QuorvaFAX" box, also shown as the splash screen at start-up.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace app {

class TUrlLabel;

// "About QuorvaFAX". The OK button is hidden until the caller shows it.
class TSplashform : public QDialog {
  Q_OBJECT
public:
  explicit TSplashform(QWidget *parent = nullptr);

  QLabel *Image1;
  QLabel *Label3216;
  QLabel *versionlabel;
  QFrame *URLPanel;
  TUrlLabel *UrlLabel1;
  QPushButton *OKButton;

public slots:
  void OkbuttonClick();

private:
  void FormCreate();
};

} // namespace app
