// The status window's panels and their figures, its Cancel, and the status
// component that creates and updates it.
#include "faxengine/qt/fax_status_display.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cmath>
#include <cstdio>

#include "faxengine/abstract_fax.h"
#include "faxengine/qt/fax_meter.h"
#include "faxengine/send_fax.h"
#include "platform/messages.h"
#include "platform/qt/placed_label.h"

namespace faxengine {

namespace {

using platform::MakeLabel;

constexpr int kCaptionLeft = 8;
constexpr int kCaptionWidth = 104;
constexpr int kRowHeight = 17;
// Counted in QString units after the UTF-8 conversion, so the cut never splits a multibyte
// character.
constexpr int kShortNameLength = 20;

QFrame *MakePanel(QWidget *parent, const char *name, QRect geometry) {
  auto *panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  panel->setGeometry(geometry);
  return panel;
}

// One caption with its right-aligned value in a panel 249 pixels wide.
void MakeRow(QWidget *panel, int top, const char *captionName, const char *caption,
             QLabel *&captionLabel, const char *valueName, const char *value, QLabel *&valueLabel) {
  captionLabel = MakeLabel(panel, captionName, caption,
                           QRect(kCaptionLeft, top, kCaptionWidth, kRowHeight), Qt::AlignLeft);
  const int valueLeft = kCaptionLeft + kCaptionWidth;
  // The value label runs from the caption's right edge to 8 pixels short of the panel's edge:
  // 249-8-112 = 129 pixels.
  valueLabel =
      MakeLabel(panel, valueName, value,
                QRect(valueLeft, top, panel->width() - 8 - valueLeft, kRowHeight), Qt::AlignRight);
}

QString Number(long long value) { return QString::number(value); }

} // namespace

// Example: 75 gives "1:15", padded to "  1:15"; 605 gives "10:05". %6s only pads, so a longer text
// is kept whole.
std::string MinSecText(int32_t secs) {
  char buf[32];
  std::snprintf(
      buf, sizeof buf, "%6s",
      (std::to_string(secs / 60) + ":" + (secs % 60 < 10 ? "0" : "") + std::to_string(secs % 60))
          .c_str());
  return buf;
}

std::string ShortFileName(const std::string &path) {
  // Only '/' counts as a separator. A path without one is taken whole as the name.
  const size_t slash = path.find_last_of('/');
  const QString name =
      QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
  if (name.size() <= kShortNameLength)
    return name.toStdString();
  return name.left(kShortNameLength).toStdString() + "...";
}

TStandardFaxDisplay::TStandardFaxDisplay(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("StandardFaxDisplay");
  setWindowTitle("Fax Status");
  setFixedSize(529, 295);
  setModal(false);
  QFont font("Arial");
  font.setPixelSize(12);
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);

  fsPanel1 = MakePanel(this, "fsPanel1", QRect(8, 8, 249, 95));
  // The file-name rows stay hidden below the visible ones.
  MakeRow(fsPanel1, 6, "fsLabel1", "Phone number:", fsLabel1, "fsPhoneNumber", "555-1212",
          fsPhoneNumber);
  MakeRow(fsPanel1, 6 + 3 * kRowHeight, "fsLabel2", "Fax file name:", fsLabel2, "fsFaxFileName",
          "noname", fsFaxFileName);
  MakeRow(fsPanel1, 6 + 4 * kRowHeight, "fsLabel3", "Cover file name:", fsLabel3, "fsCoverFileName",
          "noname", fsCoverFileName);
  MakeRow(fsPanel1, 6 + kRowHeight, "fsLabel4", "Total pages:", fsLabel4, "fsTotalPages", "99",
          fsTotalPages);
  MakeRow(fsPanel1, 6 + 2 * kRowHeight, "fsLabel5", "Dial attempt:", fsLabel5, "fsDialAttempt", "1",
          fsDialAttempt);
  for (QLabel *hidden : {fsLabel2, fsFaxFileName, fsLabel3, fsCoverFileName})
    hidden->hide();

  fsPanel2 = MakePanel(this, "fsPanel2", QRect(272, 8, 249, 95));
  MakeRow(fsPanel2, 6, "fsLabel6", "Remote ID:", fsLabel6, "fsRemoteID", "remoteid", fsRemoteID);
  MakeRow(fsPanel2, 6 + kRowHeight, "fsLabel7", "Connect BPS:", fsLabel7, "fsConnectBPS", "9600",
          fsConnectBPS);
  MakeRow(fsPanel2, 6 + 2 * kRowHeight, "fsLabel8", "Resolution:", fsLabel8, "fsResolution",
          "Normal", fsResolution);
  MakeRow(fsPanel2, 6 + 3 * kRowHeight, "fsLabel9", "Width:", fsLabel9, "fsWidth", "1728", fsWidth);
  MakeRow(fsPanel2, 6 + 4 * kRowHeight, "fsLabel10", "Error control:", fsLabel10, "fsErrorControl",
          "off", fsErrorControl);

  fsPanel3 = MakePanel(this, "fsPanel3", QRect(8, 111, 249, 47));
  MakeRow(fsPanel3, 6, "fsLabel11", "Current page:", fsLabel11, "fsCurrentPage", "1",
          fsCurrentPage);
  MakeRow(fsPanel3, 6 + kRowHeight, "fsLabel12", "Page length:", fsLabel12, "fsPageLength", "9999",
          fsPageLength);

  fsPanel4 = MakePanel(this, "fsPanel4", QRect(272, 111, 249, 46));
  MakeRow(fsPanel4, 6, "fsLabel13", "Bytes transferred:", fsLabel13, "fsBytesTransferred", "9999",
          fsBytesTransferred);
  MakeRow(fsPanel4, 6 + kRowHeight, "fsLabel14", "Elapsed time:", fsLabel14, "fsElapsedTime",
          "99:99", fsElapsedTime);

  fsPanel5 = MakePanel(this, "fsPanel5", QRect(8, 166, 513, 34));
  fsLabel15 = MakeLabel(fsPanel5, "fsLabel15", "Status:", QRect(kCaptionLeft, 9, 44, kRowHeight),
                        Qt::AlignLeft);
  fsStatusMsg =
      MakeLabel(fsPanel5, "fsStatusMsg", "OK", QRect(56, 9, 449, kRowHeight), Qt::AlignLeft);

  fsPanel6 = MakePanel(this, "fsPanel6", QRect(8, 208, 513, 36));
  fsLabel19 = MakeLabel(fsPanel6, "fsLabel19",
                        "Page progress:", QRect(kCaptionLeft, 9, 400, kRowHeight), Qt::AlignLeft);
  Meter = new TQfxMeter(fsPanel6);
  Meter->setObjectName("Meter");
  // Geometry is set before the step. SetPosition(0) matches the default and does nothing, so
  // SetStep(10) is the call that recalculates the bar.
  Meter->SetBounds(99, 7, 406, 20);
  Meter->SetPosition(0);
  Meter->SetStep(10);

  fsCancel = new QPushButton("Cancel", this);
  fsCancel->setObjectName("fsCancel");
  // Centred across the 529-pixel-wide dialog: (529-89)/2 = 220.
  fsCancel->setGeometry((529 - 89) / 2, 256, 89, 27);
  fsCancel->setDefault(true);
  // Enter and the dialog's focus both go to Cancel.
  setFocusProxy(fsCancel);
  connect(fsCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

void TStandardFaxDisplay::CancelClick() {
  if (!Fax)
    return;
  // A Qt slot must not let an exception through: report it like any event's.
  try {
    Fax->CancelFax();
  } catch (...) {
    platform::ShowException(std::current_exception());
  }
}

void TStandardFaxDisplay::ShowDisplay() {
  // Any other position leaves the window where it already is.
  if (position_ == poScreenCenter) {
    // The screen of the window it belongs to, else the primary one.
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen)
      move(screen->availableGeometry().center() - rect().center());
  }
  show();
}

void TStandardFaxDisplay::SetWindowVisible(bool Value) {
  if (Value)
    ShowDisplay();
  else
    hide();
}

void TStandardFaxDisplay::UpdateValues(TQfxCustomAbstractFax &Fax) {
  const uint16_t code = Fax.StatusCode();
  const auto *send = dynamic_cast<TQfxCustomSendFax *>(&Fax);

  // The elapsed clock starts at the first session-parameters or remote-ID notice and stops at
  // abort, finish or FHNG. While stopped, the label shows "00:00".
  if (!ElapsedRunning && (code == scSessionParams || code == scGotRemoteID)) {
    runtime::TickTimerStart(ElapsedTimer, 0);
    ElapsedRunning = true;
  } else if (ElapsedRunning && (code == scUserAbort || code == scFinished || code == scGotFHNG)) {
    ElapsedRunning = false;
  }

  // The countdown starts from the send's DialRetryWait at the first busy-wait notice. Repeated
  // busy-wait notices keep it running; only a notice of another kind lets the next busy wait
  // restart it.
  if (!RedialRunning && code == scBusyWait) {
    runtime::TickTimerStartSecs(RedialTimer, send ? send->DialRetryWait() : 0);
    RedialRunning = true;
  } else if (RedialRunning && code != scBusyWait) {
    RedialRunning = false;
  }

  if (send) {
    fsPhoneNumber->setText(QString::fromStdString(send->PhoneNumber()));
    fsFaxFileName->setText(QString::fromStdString(ShortFileName(Fax.FaxFile())));
    fsCoverFileName->setText(QString::fromStdString(ShortFileName(send->CoverFile())));
    fsDialAttempt->setText(Number(send->DialAttempt()));
  } else {
    fsPhoneNumber->clear();
    fsFaxFileName->setText(QString::fromStdString(ShortFileName(Fax.FaxFile())));
    fsCoverFileName->clear();
    fsDialAttempt->setText("1");
  }

  fsTotalPages->setText(Number(Fax.TotalPages()));
  fsRemoteID->setText(QString::fromStdString(Fax.RemoteID()));
  fsConnectBPS->setText(Number(Fax.SessionBPS()));
  // Any nonzero resolution reads as high, and any nonzero width as 2048.
  fsResolution->setText(Fax.SessionResolution() == 0 ? "standard" : "high");
  fsWidth->setText(Fax.SessionWidth() == 0 ? "1728" : "2048");
  fsErrorControl->setText(Fax.SessionECM() ? "on" : "off");

  int32_t page = Fax.CurrentPage();
  int32_t bytes = Fax.BytesTransferred();
  int32_t length = Fax.PageLength();
  // Only a send rewrites the page figures, so the window stays on the page that went out until the
  // next page's data starts.
  if (send)
    FollowPage(code, page, bytes, length);
  // Page 0 is the cover page.
  fsCurrentPage->setText(page == 0 ? QString("<cover page>") : Number(page));
  fsPageLength->setText(Number(length));
  fsBytesTransferred->setText(Number(bytes));

  fsElapsedTime->setText(ElapsedRunning ? QString::fromStdString(MinSecText(
                                              runtime::TickTimerElapsedSecs(ElapsedTimer)))
                                        : QString("00:00"));

  std::string status = Fax.StatusMsg(code);
  if (code == scBusyWait)
    status += MinSecText(runtime::TickTimerRemainingSecs(RedialTimer));
  fsStatusMsg->setText(QString::fromStdString(status));

  if (!send) {
    Meter->hide();
    fsLabel19->setText("Page progress: N/A");
    return;
  }
  Meter->show();
  fsLabel19->setText("Page progress:");
  // Rounds to the nearest percent: 1500 of 4000 bytes gives 37.5, shown as 38. A page of length 0
  // shows 0.
  const int32_t percent =
      length == 0 ? 0 : int32_t(std::llround(double(bytes) / double(length) * 100.0));
  // Min and Max are plain fields, so they must be set before SetPosition, which does the
  // recalculation.
  Meter->SetMin(0);
  Meter->SetMax(100);
  Meter->SetPosition(percent);
}

void TStandardFaxDisplay::ResetPageProgress() {
  shownPage_ = -1;
  shownLength_ = 0;
  inPageData_ = false;
}

void TStandardFaxDisplay::FollowPage(uint16_t code, int32_t &page, int32_t &bytes,
                                     int32_t &length) {
  const bool data = code == scSendPageData;
  // A data notice is recorded when data has just begun, or when it is still the page already
  // shown; the length is updated on each such notice. If page data keeps coming but the page
  // number has moved on, the window stays on the shown page, complete, until a notice of another
  // kind ends the run of data.
  if (data && (!inPageData_ || page == shownPage_)) {
    shownPage_ = page;
    shownLength_ = length;
  } else if (shownPage_ >= 0) {
    // The shown page is reported complete: bytes equal to its length, which gives 100 percent.
    page = shownPage_;
    bytes = shownLength_;
    length = shownLength_;
  } else {
    // Before the first page the session may still hold the last one's figures.
    page = 1;
    bytes = 0;
    length = 0;
  }
  inPageData_ = data;
}

TQfxFaxStatus::TQfxFaxStatus(platform::TComponent *owner) : TQfxAbstractFaxStatus(owner) {
  InitDisplay();
  NotifyInserted();
}

TQfxFaxStatus::~TQfxFaxStatus() { DestroyDisplay(); }

void TQfxFaxStatus::CreateDisplay() {
  window_ = new TStandardFaxDisplay(parent_);
  window_->Fax = Fax();
  window_->SetWindowCaption(Caption());
  SetDisplay(window_);
  // If the parent deletes the window first, the base class loses its reference to it; window_
  // clears itself as a QPointer.
  forget_ = QObject::connect(window_, &QObject::destroyed, [this] { SetDisplay(nullptr); });
}

void TQfxFaxStatus::DestroyDisplay() {
  // Disconnecting first keeps the window's destruction from calling back into a component that is
  // itself being torn down. Deleting a null pointer, when the window is already gone, does
  // nothing.
  QObject::disconnect(forget_);
  SetDisplay(nullptr);
  delete window_.data();
}

void TQfxFaxStatus::SetParentWindow(QWidget *parent) {
  parent_ = parent;
  // Still a window of its own (a dialog above the parent), not a child control.
  if (window_)
    window_->setParent(parent, window_->windowFlags());
}

// A call with both First and Last set shows the window and then hides it at once, without filling
// any values.
void TQfxFaxStatus::UpdateDisplay(bool First, bool Last) {
  if (!window_)
    return;
  if (First) {
    // The fax is rebound on each new session, since the component's Fax may have changed since the
    // window was created.
    window_->Fax = Fax();
    window_->ResetPageProgress();
    window_->ShowDisplay();
  }
  if (Last) {
    window_->hide();
    return;
  }
  // With no fax assigned, the window keeps whatever values it last showed.
  if (Fax())
    window_->UpdateValues(*Fax());
}

} // namespace faxengine
