// Windows on a real X server (Xvfb, 1024 x 768, no window manager): the viewer
// reopened from stored placements above and larger than the screen, a dialog
// centred over a main window at the top of the screen, and forms put off the
// screen or made larger than it come up inside the screen, as the X server
// itself reports them (xwininfo).
#include "app/app_utils.h"
#include "app_ui/fax_viewer_form.h"
#include "app_ui/send_fax_form.h"
#include "faxengine/fax_session.h"
#include "faxengine/qt/fax_status_display.h"
#include "faxengine/send_fax.h"
#include "platform/form_placement.h"
#include "platform/message_service.h"
#include "platform/messages.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"
#include "platform/qt/qt_message_service.h"
#include "tests/app/e2e/support/x_display.h"
#include "tests/app/viewwin/support.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tests/faximage/support/fax_support.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// Under a window manager: openbox on a private Xvfb of 1280 x 1024.
constexpr int kWmScreenWidth = 1280;
constexpr int kWmScreenHeight = 1024;

bool UnderWindowManager() { return std::getenv("QV_ON_SCREEN_WM") != nullptr; }

namespace {

// The window's frame (title bar and borders as openbox draws them), as the X
// server reports it; an empty rectangle before the window is framed.
QRect XFrame(const QWidget &window) {
  const QRect client = XGeometry(window);
  int rc = 0;
  const std::string extents = qvtest::RunAndRead(
      {"xprop", "-id", std::to_string(static_cast<unsigned long>(window.winId())),
       "_NET_FRAME_EXTENTS"},
      rc);
  std::smatch m;
  if (rc != 0 || !std::regex_search(extents, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))")))
    return {};
  const int left = std::stoi(m[1]), right = std::stoi(m[2]), top = std::stoi(m[3]),
            bottom = std::stoi(m[4]);
  return {client.x() - left, client.y() - top, client.width() + left + right,
          client.height() + top + bottom};
}

// The frame once openbox has framed the window and it stays put.
QRect SettledFrame(const QWidget &window) {
  QRect last;
  for (int i = 0; i < 50; ++i) {
    QTest::qWait(100);
    const QRect now = XFrame(window);
    if (now == last && !now.isEmpty())
      return now;
    last = now;
  }
  return last;
}

bool OnWmScreen(const QRect &r) {
  return QRect(0, 0, kWmScreenWidth, kWmScreenHeight).contains(r) && r.width() > 0;
}

// A form shown and activated where the user put it.
void ShowAt(QWidget &form, const QRect &client) {
  form.setGeometry(client);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  SettledFrame(form);
}

// The frame of the first message box the call brings up, measured once it
// is framed; the box is then closed.
QRect FrameOfBox(const std::function<void()> &call) {
  QRect frame;
  std::function<void()> look = [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
        if (QTest::qWaitForWindowExposed(box))
          frame = SettledFrame(*box);
        box->done(0);
        return;
      }
    QTimer::singleShot(20, look);
  };
  QTimer::singleShot(0, look);
  call();
  return frame;
}

struct FormsUnderWindowManager : ::testing::Test {
  QWidget main;
  void SetUp() override {
    if (!IsChild() || !UnderWindowManager())
      GTEST_SKIP() << "run by FormsOnScreen.UnderOpenbox";
    static bool guarded = false;
    if (!guarded)
      platform::KeepFormsOnScreen(QCoreApplication::instance());
    guarded = true;
    std::filesystem::remove(GetIniFileName());
    main.setWindowTitle("Main");
    platform::SetMainForm(&main);
  }
  void TearDown() override { platform::SetMainForm(nullptr); }
};

} // namespace

TEST(FormsOnScreen, UnderOpenbox) {
  if (IsChild())
    GTEST_SKIP() << "the child runs the cases";
  const std::string dir = qvtest::ScratchDir() + "openbox/";
  std::filesystem::create_directories(dir);
  qvtest::TXDisplay x(dir, kWmScreenWidth, kWmScreenHeight);
  ASSERT_TRUE(x.Ok()) << x.Error();
  std::string error;
  ASSERT_TRUE(x.StartWindowManager(error)) << error;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::vector<std::string> command = {"env", "QV_ON_SCREEN_CHILD=1", "QV_ON_SCREEN_WM=1"};
  for (const auto &[name, value] : x.Env())
    command.push_back(name + "=" + value);
  command.insert(command.end(), {self, "--gtest_filter=FormsUnderWindowManager.*"});
  int rc = 0;
  std::string log = qvtest::RunAndRead(command, rc);
  EXPECT_EQ(rc, 0) << log;
  EXPECT_EQ(log.find("SKIPPED"), std::string::npos) << log;
  std::printf("%s", log.c_str());
}

// Every box opens centred over the window it belongs to: the active window,
// or, while none is active (the status window just hidden), the modal
// dialog the user works in.
TEST_F(FormsUnderWindowManager, MessageBoxesOpenCentredOverTheirWindow) {
  platform::TQtMessageService boxes;
  ShowAt(main, QRect(700, 560, 500, 350));
  const QRect mainFrame = XFrame(main);
  auto expectCentredOver = [](const QRect &box, const QRect &owner, const char *what) {
    EXPECT_TRUE(OnWmScreen(box)) << what << ": box at " << Text(box);
    EXPECT_LE(std::abs(box.center().x() - owner.center().x()), 2)
        << what << ": box at " << Text(box) << ", window at " << Text(owner);
    EXPECT_LE(std::abs(box.center().y() - owner.center().y()), 2)
        << what << ": box at " << Text(box) << ", window at " << Text(owner);
  };
  expectCentredOver(FrameOfBox([&] {
                      boxes.MessageBox("Delete the current fax?\n(subject: \"Plans\")", "Delete",
                                       platform::MB_YESNO | platform::MB_ICONQUESTION);
                    }),
                    mainFrame, "over the main window");

  // A modal dialog, as the send dialog runs.
  QDialog dialog(&main);
  dialog.setWindowTitle("Send Fax");
  dialog.setGeometry(80, 60, 560, 420);
  QRect dialogFrame, blank, ended;
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialogFrame = SettledFrame(dialog);
    blank = FrameOfBox([&] {
      boxes.MessageBox("Phone number is blank", "Information", platform::MB_ICONINFORMATION);
    });
    // A window above the dialog goes just before the box, as the status
    // window does at the end of a fax.
    QDialog status(&dialog);
    status.setWindowTitle("Fax Status");
    ShowAt(status, QRect(700, 100, 529, 295));
    status.hide();
    ended = FrameOfBox([&] {
      boxes.MessageBox("The fax was sent successfully", "Information",
                       platform::MB_ICONINFORMATION);
    });
    dialog.done(0);
  });
  dialog.exec();
  expectCentredOver(blank, dialogFrame, "over a modal dialog");
  expectCentredOver(ended, dialogFrame, "as a window above the dialog goes");
}

// Saves the screen as QV_FORM_SHOTS/name.png when asked for.
void Shot(const char *name) {
  if (const char *shots = std::getenv("QV_FORM_SHOTS")) {
    int rc = 0;
    qvtest::RunAndRead({"import", "-window", "root", std::string(shots) + "/" + name + ".png"}, rc);
  }
}

// The status window opens beside the send dialog, clear of its Close button,
// when the dialog is centred over the main window in the middle of the screen.
TEST_F(FormsUnderWindowManager, TheStatusWindowLeavesTheCloseButtonInSight) {
  // The main window centred on the screen, as at a first start.
  ShowAt(main, QRect(324, 280, 632, 420));
  TSendFaxForm form(&main);
  platform::CenterForm(&form);
  QRect status, close, dialog;
  QTimer::singleShot(0, &form, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    dialog = SettledFrame(form);
    // An attempt shows the dialog's status line while it checks the modem
    // and hides it just before the session starts.
    if (auto *statusLine = form.findChild<QLabel *>("status")) {
      statusLine->show();
      QTest::qWait(50);
      statusLine->hide();
    } else {
      ADD_FAILURE() << "no status line";
    }
    // The session's first status notice, as the engine sends it.
    platform::SendMessage(form.QfxSendFax1->FaxHandlerWindow(), faxengine::qfwFaxStatus, 1, 0);
    QWidget *display = form.QfxFaxStatus1->StandardDisplay();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(display));
    status = SettledFrame(*display);
    close = QRect(XGeometry(form).topLeft() + form.CloseButton->mapTo(&form, QPoint(0, 0)),
                  form.CloseButton->size());
    Shot("status-window-beside-send-dialog");
    platform::SendMessage(form.QfxSendFax1->FaxHandlerWindow(), faxengine::qfwFaxStatus, 2, 0);
    form.CloseButton->click();
  });
  form.exec();
  EXPECT_TRUE(OnWmScreen(status)) << "status window at " << Text(status);
  EXPECT_FALSE(status.intersects(close))
      << "status window at " << Text(status) << " covers Close at " << Text(close)
      << " of the dialog at " << Text(dialog);
}

// The viewer stored far above and left of the screen, nearly as high as the
// screen: it reopens with its whole frame, title bar and borders, on it.
TEST_F(FormsUnderWindowManager, TheViewerStoredAboveTheScreenFitsWithItsFrame) {
  std::string fax = fxtest::Scratch("view.QFF");
  viewtest::WriteFax(fax, 10, 2);
  platform::WriteFormPlacement("TFaxViewer_Placement", {{-400, -700, 700, 300}, false});
  // Opened from the main window, which is framed by then.
  ShowAt(main, QRect(324, 280, 632, 420));
  TFaxViewer viewer;
  viewer.FileToView = fax;
  QRect frame;
  QTimer::singleShot(0, &viewer, [&] {
    if (QTest::qWaitForWindowExposed(&viewer))
      frame = SettledFrame(viewer);
    Shot("viewer-stored-above-the-screen");
    viewer.done(2);
  });
  platform::RunModal(viewer);
  EXPECT_TRUE(OnWmScreen(frame)) << "frame at " << Text(frame);
}

#include "on_screen_test.moc"
