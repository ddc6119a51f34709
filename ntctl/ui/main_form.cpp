// The controller's hidden main form: its tray menu, the driver's document
// start and end events, and starting or raising qv.
#include "ntctl/ui/main_form.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStyle>
#include <QSystemTrayIcon>
#include <cstdio>

#include "app/qt/previous_instance.h"
#include "ntctl/controller.h"
#include "ntctl/ui/get_data_form.h"
#include "platform/location_file.h"
#include "platform/message_service.h"
#include "platform/qt/single_instance.h"

namespace ntctl {
namespace {

// How long a running qv is looked for before it is started instead.
constexpr int kActivateRetryMs = 300;

} // namespace

TMainForm::TMainForm(QWidget *parent) : QWidget(parent) {
  setObjectName("MainForm");
  setWindowTitle("MainForm");
  setWindowState(Qt::WindowMinimized);
  FaxConvController1 = std::make_unique<TQfxFaxDriverInterface>();
  FaxConvController1->SetName("FaxConvController1");
  // The link calls back into this form: DocStart names the output file, and DocEnd asks for the
  // job's details.
  FaxConvController1->OnDocStart = [this](TQfxFaxDriverInterface &s) {
    FaxConvController1DocStart(s);
  };
  FaxConvController1->OnDocEnd = [this](TQfxFaxDriverInterface &s) { FaxConvController1DocEnd(s); };
  FaxConvController1->SetDocumentCheck(OutgoingSpaceRefusal);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  CloseQuorvaFaxNTDriver1 = PopupMenu1->addAction("Close");
  CloseQuorvaFaxNTDriver1->setObjectName("CloseQuorvaFaxNTDriver1");
  About1 = PopupMenu1->addAction("About");
  About1->setObjectName("About1");
  StartQuorvaFAX1 = PopupMenu1->addAction("Start QuorvaFAX");
  StartQuorvaFAX1->setObjectName("StartQuorvaFAX1");
  connect(CloseQuorvaFaxNTDriver1, &QAction::triggered, this,
          &TMainForm::CloseQuorvaFaxNTDriver1Click);
  connect(About1, &QAction::triggered, this, &TMainForm::About1Click);
  connect(StartQuorvaFAX1, &QAction::triggered, this, &TMainForm::StartQuorvaFAX1Click);

  CoolTrayIcon1 = new QSystemTrayIcon(this);
  CoolTrayIcon1->setObjectName("CoolTrayIcon1");
  CoolTrayIcon1->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  CoolTrayIcon1->setToolTip("QuorvaFAX Print To Fax");
  CoolTrayIcon1->setContextMenu(PopupMenu1);
  // A left click (Trigger) also pops up the menu at the cursor, besides the context menu.
  connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
              PopupMenu1->popup(QCursor::pos());
          });
  // The icon is shown only where the desktop has a tray.
  if (QSystemTrayIcon::isSystemTrayAvailable())
    CoolTrayIcon1->show();
  // Pending events run here, before the main loop, so main sees a session end that was already
  // signalled right after this constructor returns.
  FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate() { QCoreApplication::processEvents(); }

void TMainForm::FaxConvController1DocStart(TQfxFaxDriverInterface &sender) {
  // DocEnd reads sender.FileName again as the QFF to delete on Cancel.
  sender.FileName = GetOutputFileName();
}

void TMainForm::FaxConvController1DocEnd(TQfxFaxDriverInterface &sender) {
  TGetDataForm dialog;
  // jobDialog_ points at this stack dialog only while it runs, so Close can bring the dialog
  // forward instead of quitting.
  jobDialog_ = &dialog;
  int result = dialog.RunModal();
  jobDialog_ = nullptr;
  // Ended by the session's end, not by its user: the next start asks again.
  if (sender.Stopping())
    return;
  std::string qff = sender.FileName;
  if (result == 1) {
    // The user is asked about switching only when the job file was written.
    if (sender.WriteJobFile(dialog.Phone->text().toStdString(),
                            dialog.Recipient->text().toStdString(),
                            dialog.Subject->text().toStdString()) &&
        platform::AskYesNo("Switch to QuorvaFAX now?", "FAX CREATED"))
      ActivateOrStartFaxProgram();
  } else if (!qff.empty() && qff[0] == '/') {
    // Cancel (2) removes the QFF only for an absolute path, so an empty or relative name deletes
    // nothing.
    std::remove(qff.c_str());
  }
  // Events queued while the dialog ran are handled before control returns to the link.
  QCoreApplication::processEvents();
}

void TMainForm::CloseQuorvaFaxNTDriver1Click() {
  if (jobDialog_) {
    // Closing would cancel the open job and delete its fax.
    jobDialog_->raise();
    jobDialog_->activateWindow();
    return;
  }
  // With no job dialog open, the form closes and the event loop ends.
  close();
  QCoreApplication::quit();
}

void TMainForm::About1Click() { platform::InfoBox(kAboutText); }

void TMainForm::StartQuorvaFAX1Click() { ActivateOrStartFaxProgram(); }

void ActivateOrStartFaxProgram() {
  platform::TLocation location;
  try {
    // An unreadable location file shows its error and starts nothing.
    location = platform::ReadLocationFile();
  } catch (const std::exception &e) {
    platform::InfoBox(e.what());
    return;
  }
  std::string folder = FaxProgramFolder(location.OutPath);
  // A running qv for this folder is looked for up to 300 ms and brought forward; with no folder,
  // qv is started right away.
  if (!folder.empty() &&
      platform::ActivateRunningInstance(app::QvProgramName, folder, kActivateRetryMs))
    return;
  const std::string &exe = location.Executable;
  // The folder keeps its final slash: "/opt/qv/qv" gives "/opt/qv/". A bare name has no slash, so
  // npos + 1 wraps to 0 and the folder is empty.
  std::string exeFolder = exe.substr(0, exe.rfind('/') + 1);
  QProcess process;
  process.setProgram(QString::fromStdString(exe));
  process.setWorkingDirectory(QString::fromStdString(exeFolder));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // QV_APPDIR is added to the inherited environment only when the program folder is known.
  if (!folder.empty())
    env.insert("QV_APPDIR", QString::fromStdString(folder));
  process.setProcessEnvironment(env);
  // An empty Executable is reported without trying to start anything; otherwise qv is started
  // detached, so it outlives this controller.
  if (exe.empty() || !process.startDetached())
    platform::InfoBox("Unable to start QuorvaFAX (" + exe + ")");
}

} // namespace ntctl
