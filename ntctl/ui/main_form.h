// The controller's hidden main form: owns the driver link, answers its two
// events and offers Close, About and Start QuorvaFAX from the tray.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "ntctl/fax_driver_interface.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace ntctl {

class TGetDataForm;

class TMainForm : public QWidget {
  Q_OBJECT
public:
  // Builds the link; its errors go on to the caller.
  explicit TMainForm(QWidget *parent = nullptr);
  ~TMainForm() override;

  std::unique_ptr<TQfxFaxDriverInterface> FaxConvController1;
  QMenu *PopupMenu1;
  QAction *CloseQuorvaFaxNTDriver1; // "Close"
  QAction *About1;                  // "About"
  QAction *StartQuorvaFAX1;         // "Start QuorvaFAX"
  QSystemTrayIcon *CoolTrayIcon1;   // null where the desktop has no tray

  void FaxConvController1DocStart(TQfxFaxDriverInterface &sender);
  void FaxConvController1DocEnd(TQfxFaxDriverInterface &sender);
  void CloseQuorvaFaxNTDriver1Click();
  void About1Click();
  void StartQuorvaFAX1Click();

  // The job dialog while one is open (Close brings it forward instead).
  TGetDataForm *OpenJobDialog() const { return jobDialog_; }

private:
  void FormCreate();
  TGetDataForm *jobDialog_ = nullptr;
};

// Brings the running qv forward, else starts QVExecutable in its folder on
// the program folder above QVOutPath; an information box when that fails.
void ActivateOrStartFaxProgram();

} // namespace ntctl
