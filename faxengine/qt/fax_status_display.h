// The standard fax status window: the session's figures, the redial countdown,
// the elapsed time, the page progress and a Cancel button.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

#include "faxengine/fax_status.h"
#include "runtime/tick_timer.h"

class QFrame;
class QLabel;
class QPushButton;

namespace faxengine {

class TQfxCustomAbstractFax;
class TQfxMeter;

// Seconds as minutes and two-digit seconds, padded on the left to 6: "  1:15".
std::string MinSecText(int32_t secs);
// The file-name part of a path, cut to 20 characters plus "..." when longer.
std::string ShortFileName(const std::string &path);

class TStandardFaxDisplay : public QDialog, public TFaxDisplayWindow {
  Q_OBJECT
public:
  explicit TStandardFaxDisplay(QWidget *parent = nullptr);

  // Fills every value from the component's session.
  void UpdateValues(TQfxCustomAbstractFax &Fax);
  // The Cancel button: cancels the session of Fax.
  void CancelClick();
  // Shows the window without making it modal, where Position puts it.
  void ShowDisplay();
  // A new session: no page has gone out yet.
  void ResetPageProgress();

  TPosition WindowPosition() const override { return position_; }
  void SetWindowPosition(TPosition Value) override { position_ = Value; }
  bool WindowCtl3D() const override { return ctl3D_; }
  void SetWindowCtl3D(bool Value) override { ctl3D_ = Value; }
  bool WindowVisible() const override { return isVisible(); }
  void SetWindowVisible(bool Value) override;
  std::string WindowCaption() const override { return windowTitle().toStdString(); }
  void SetWindowCaption(const std::string &Value) override {
    setWindowTitle(QString::fromStdString(Value));
  }

  TQfxCustomAbstractFax *Fax = nullptr;
  TQfxMeter *Meter;
  runtime::TTickTimer ElapsedTimer;
  bool ElapsedRunning = false;
  runtime::TTickTimer RedialTimer;
  bool RedialRunning = false;

  QFrame *fsPanel1;
  QLabel *fsLabel1; // "Phone number:"
  QLabel *fsPhoneNumber;
  QLabel *fsLabel2; // "Fax file name:"
  QLabel *fsFaxFileName;
  QLabel *fsLabel3; // "Cover file name:"
  QLabel *fsCoverFileName;
  QLabel *fsLabel4; // "Total pages:"
  QLabel *fsTotalPages;
  QLabel *fsLabel5; // "Dial attempt:"
  QLabel *fsDialAttempt;
  QFrame *fsPanel2;
  QLabel *fsLabel6; // "Remote ID:"
  QLabel *fsRemoteID;
  QLabel *fsLabel7; // "Connect BPS:"
  QLabel *fsConnectBPS;
  QLabel *fsLabel8; // "Resolution:"
  QLabel *fsResolution;
  QLabel *fsLabel9; // "Width:"
  QLabel *fsWidth;
  QLabel *fsLabel10; // "Error control:"
  QLabel *fsErrorControl;
  QFrame *fsPanel3;
  QLabel *fsLabel11; // "Current page:"
  QLabel *fsCurrentPage;
  QLabel *fsLabel12; // "Page length:"
  QLabel *fsPageLength;
  QFrame *fsPanel4;
  QLabel *fsLabel13; // "Bytes transferred:"
  QLabel *fsBytesTransferred;
  QLabel *fsLabel14; // "Elapsed time:"
  QLabel *fsElapsedTime;
  QFrame *fsPanel5;
  QLabel *fsLabel15; // "Status:"
  QLabel *fsStatusMsg;
  QFrame *fsPanel6;
  QLabel *fsLabel19; // "Page progress:"
  QPushButton *fsCancel;

private:
  // The page progress a send shows: the engine moves on to the next page as
  // soon as a page's data has left the port, before the far end has taken
  // it; until the next page's data begins the window stays on the page that
  // went out, complete.
  void FollowPage(uint16_t code, int32_t &page, int32_t &bytes, int32_t &length);

  TPosition position_ = poScreenCenter;
  bool ctl3D_ = true;
  int32_t shownPage_ = -1;  // the page shown; -1 before the first page's data
  int32_t shownLength_ = 0; // its length in bytes
  bool inPageData_ = false; // the last notice was one of page data
};

// The status display component with the standard window.
class TQfxFaxStatus : public TQfxAbstractFaxStatus {
public:
  explicit TQfxFaxStatus(platform::TComponent *owner = nullptr);
  ~TQfxFaxStatus() override;

  TStandardFaxDisplay *StandardDisplay() const { return window_; }

  // The window the display belongs to: the display stays above it and keeps
  // taking clicks while that window runs modally, so its Cancel can stop the
  // session. Null: a window of its own.
  void SetParentWindow(QWidget *parent);

  void UpdateDisplay(bool First, bool Last) override;

protected:
  void CreateDisplay() override;
  void DestroyDisplay() override;

private:
  QPointer<TStandardFaxDisplay> window_;
  QPointer<QWidget> parent_;
  // Forgets the window when its parent deletes it first.
  QMetaObject::Connection forget_;
};

} // namespace faxengine
