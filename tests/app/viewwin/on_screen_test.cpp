// Windows on a real X server (Xvfb, 1024 x 768, no window manager): the viewer
// reopened from stored placements above and larger than the screen, a dialog
// centred over a main window at the top of the screen, and forms put off the
// screen or made larger than it come up inside the screen, as the X server
// itself reports them (xwininfo).
#include "app/app_utils.h"
#include "app_ui/fax_viewer_form.h"
#include "platform/form_placement.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"
#include "tests/app/viewwin/support.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tests/faximage/support/fax_support.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

using namespace app;

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

bool IsChild() { return std::getenv("QV_ON_SCREEN_CHILD") != nullptr; }

// The window's place and size as the X server has it.
QRect XGeometry(const QWidget &window) {
  int rc = 0;
  std::string info = qvtest::RunAndRead(
      {"xwininfo", "-id", std::to_string(static_cast<unsigned long>(window.winId()))}, rc);
  auto value = [&](const char *key) {
    std::smatch m;
    std::regex re(std::string(key) + ":\\s*(-?\\d+)");
    return std::regex_search(info, m, re) ? std::stoi(m[1]) : -99999;
  };
  return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
          value("Height")};
}

bool OnScreen(const QRect &r) {
  return QRect(0, 0, kScreenWidth, kScreenHeight).contains(r) && r.width() > 0;
}

std::string Text(const QRect &r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

class TCenteredDialog : public QDialog {
  Q_OBJECT
};

struct FormsOnScreenX11 : ::testing::Test {
  platform::TScriptedMessageService messages;
  std::unique_ptr<platform::TMessageServiceScope> scope;
  QWidget main;

  void SetUp() override {
    if (!IsChild())
      GTEST_SKIP() << "run by FormsOnScreen.UnderXvfb";
    static bool guarded = false;
    if (!guarded)
      platform::KeepFormsOnScreen(QCoreApplication::instance());
    guarded = true;
    scope = std::make_unique<platform::TMessageServiceScope>(messages);
    std::filesystem::remove(GetIniFileName());
    // The main window at the top left of the screen, as a first start puts it.
    main.setGeometry(0, 0, 632, 383);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    platform::SetMainForm(&main);
  }
  void TearDown() override { platform::SetMainForm(nullptr); }

  // Runs form modally as the program's commands do and gives where the X
  // server shows it.
  QRect ShownByRunModal(QDialog &form) {
    QRect seen;
    QTimer::singleShot(0, &form, [&] {
      if (QTest::qWaitForWindowExposed(&form))
        QCoreApplication::processEvents();
      seen = XGeometry(form);
      form.done(2);
    });
    platform::RunModal(form);
    return seen;
  }
};

} // namespace

TEST(FormsOnScreen, UnderXvfb) {
  if (IsChild())
    GTEST_SKIP() << "the child runs the cases";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  int rc = 0;
  std::string log = qvtest::RunAndRead(
      {"xvfb-run", "-a", "-s",
       "-screen 0 " + std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
       "env", "QT_QPA_PLATFORM=xcb", "QV_ON_SCREEN_CHILD=1", self,
       "--gtest_filter=FormsOnScreenX11.*"},
      rc);
  EXPECT_EQ(rc, 0) << log;
  EXPECT_NE(log.find("[  PASSED  ] 3 tests"), std::string::npos) << log;
}

TEST_F(FormsOnScreenX11, TheViewerReopensOnTheScreen) {
  std::string fax = fxtest::Scratch("view.QFF");
  viewtest::WriteFax(fax, 10, 2);
  struct Case {
    const char *what;
    platform::TRect stored;
    QRect expected; // where the whole window must be
  } cases[] = {
      {"above the screen", {458, -197, 1024, 403}, QRect(458, 1, 566, 600)},
      {"larger than the screen", {-40, -30, 1500, 1200}, QRect(0, 0, 1024, 768)},
  };
  for (const Case &c : cases) {
    platform::WriteFormPlacement("TFaxViewer_Placement", {c.stored, false});
    TFaxViewer viewer;
    viewer.FileToView = fax;
    QRect shown = ShownByRunModal(viewer);
    EXPECT_EQ(shown, c.expected) << c.what << ": shown at " << Text(shown);
  }
}

TEST_F(FormsOnScreenX11, ADialogCentredOverTheMainWindowStaysOnTheScreen) {
  TCenteredDialog dialog;
  dialog.resize(900, 700);
  QRect shown = ShownByRunModal(dialog);
  EXPECT_TRUE(OnScreen(shown)) << "shown at " << Text(shown);
  EXPECT_EQ(shown.size(), QSize(900, 700)) << "it fits, so it keeps its size";
}

TEST_F(FormsOnScreenX11, FormsShownOffOrLargerThanTheScreenComeOnIt) {
  struct Case {
    const char *what;
    QRect placed;
  } cases[] = {
      {"left of and above the screen", QRect(-300, -200, 400, 300)},
      {"right of and below the screen", QRect(900, 700, 400, 300)},
      {"larger than the screen", QRect(10, 10, 1400, 1000)},
  };
  for (const Case &c : cases) {
    QDialog form;
    form.setGeometry(c.placed);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form)) << c.what;
    QRect shown = XGeometry(form);
    EXPECT_TRUE(OnScreen(shown)) << c.what << ": shown at " << Text(shown);
    if (c.placed.width() <= kScreenWidth) {
      EXPECT_EQ(shown.size(), c.placed.size()) << c.what;
    }
  }
}

#include "on_screen_test.moc"
