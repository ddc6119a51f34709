// The main window's maintenance commands: index rebuilding, the fax log
// clean-up and the configuration report.
#include "app_ui/main_screen.h"

#include "app_ui/config_report_form.h"
#include "app_ui/log_cleanup_form.h"
#include "app_ui/rebuild_index_form.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"

namespace app {

void TMainScreen::mnuRebuildIndexesClick() {
  if (RefuseInReceiveMode())
    return;
  FaxTable.DisableControls();
  // Whatever the rebuild did, the lists get their query back and the outgoing
  // list shows again.
  try {
    TRebuildInd rebuild(FaxTable, RecTable, PhoneTable, this);
    platform::RunModal(rebuild);
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
  try {
    ApplyArchiveFilter();
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
  FaxTable.EnableControls();
}

void TMainScreen::FaxLogFileCleanup1Click() {
  if (RefuseInReceiveMode())
    return;
  bool changed = false;
  {
    TDMForm cleanup(FaxTable, RecTable, ApolloEnv1, this);
    cleanup.FirstActivation = true;
    platform::RunModal(cleanup);
    changed = cleanup.Changed;
  }
  if (changed)
    mnuRebuildIndexesClick();
}

void TMainScreen::ConfigurationInformation1Click() {
  TConfigurationInfo info(this);
  try {
    TQtSystemInfo system;
    info.SetReport(BuildConfigurationReport(system));
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
    return;
  }
  platform::RunModal(info);
}

} // namespace app
