// The main window on a fresh program folder, with message boxes, help and
// dialogs answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/fax_tables.h"
#include "app_ui/main_screen.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "tests/app/support/fake_services.h"
#include "tests/common/file_io.h"
#include "tests/common/screenshot.h"

namespace mtest {

using qvtest::ReadFile;
using qvtest::TFakeServices;
using qvtest::WriteFile;
bool Exists(const std::string &path);

class MainWindowTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Removes everything in the program folder and opens a new main window.
  void Reset();
  void AddOutgoing(const app::TOutgoingFaxRecord &r);
  void AddReceived(const app::TReceivedFaxRecord &r);
  static app::TOutgoingFaxRecord Fax(const std::string &subject, const std::string &doc,
                                     const std::string &cover = "");
  static app::TReceivedFaxRecord Rec(const std::string &from, const std::string &file);
  // Subjects (outgoing) or senders (received) of the rows not deleted, in file order.
  std::vector<std::string> OutgoingSubjects();
  std::vector<std::string> ReceivedSenders();
  std::vector<std::string> BoxTexts() const;

  std::string appDir_, send_, receive_;
  platform::TFakeTickSource ticks_;
  platform::TTickSource *previousTicks_ = nullptr;
  TFakeServices fakes_;
  // Answers a dialog by its object name; a dialog without an answer fails the test.
  std::map<std::string, std::function<int(QDialog &)>> answers_;
  std::vector<std::string> dialogs_;
  platform::TModalRunHook previousHook_;
  std::unique_ptr<app::TMainScreen> screen_;
};

using qvtest::Snap;

// Runs the dialog's own modal loop (the rebuild window closes itself).
int RunItself(QDialog &dialog);

} // namespace mtest
