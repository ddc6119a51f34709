// Windows under a real window manager (openbox on a private Xvfb): the cover
// designer and the fax viewer reopened from stored placements that would put
// their title bar above the screen or their frame past its edges come up with
// the whole frame on the screen, the title bar takes a drag with the mouse,
// and the placement stored at the close is on the screen too.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/ini_file.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/app/e2e/support/send_row.h"
#include "tests/app/e2e/support/x_display.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace {

using qvtest::ReadFile;
using TRectangle = qvtest::TXDisplay::TRectangle;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

std::string Text(const TRectangle &r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

bool OnScreen(const TRectangle &r, int screenWidth = kScreenWidth,
              int screenHeight = kScreenHeight) {
  return r.width > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= screenWidth &&
         r.y + r.height <= screenHeight;
}

bool WaitFor(const std::function<bool()> &done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    poll(nullptr, 0, 50);
  }
  return true;
}

// Clicks the close button at the right end of the window's title bar.
bool ClickClose(const qvtest::TXDisplay &x, const std::string &window, std::string &error) {
  const TRectangle frame = x.FrameOf(window);
  const TRectangle client = x.ClientOf(window);
  return x.ClickScreen(frame.x + frame.width - 10, frame.y + (client.y - frame.y) / 2, error);
}

void Shot(const qvtest::TXDisplay &x, const std::string &name) {
  std::string error;
  if (const char *shots = std::getenv("QV_FORM_SHOTS"))
    x.Screenshot(std::string(shots) + "/" + name + ".png", error);
}

// Drags the title bar by (dx, dy): the window follows, with its frame.
void ExpectTitleBarDrags(const qvtest::TXDisplay &x, const std::string &window,
                         const TRectangle &frame) {
  const TRectangle client = x.ClientOf(window);
  const int titleMiddle = frame.y + (client.y - frame.y) / 2;
  std::string error;
  ASSERT_TRUE(x.Drag(frame.x + frame.width / 3, titleMiddle, 40, 30, error)) << error;
  TRectangle moved;
  EXPECT_TRUE(WaitFor(
      [&] {
        moved = x.FrameOf(window);
        return moved.x == frame.x + 40 && moved.y == frame.y + 30;
      },
      5000))
      << "the frame stayed at " << Text(moved) << " after a drag from " << Text(frame);
}

// The stored placement of a form's class, as a rectangle of its client area.
TRectangle Stored(const std::string &iniFile, const std::string &section) {
  platform::TIniFile ini(iniFile);
  const int left = ini.ReadInteger(section, "Left", 0), top = ini.ReadInteger(section, "Top", 0);
  return {left, top, ini.ReadInteger(section, "Right", 0) - left,
          ini.ReadInteger(section, "Bottom", 0) - top};
}

void Store(qvtest::TQvProgram &qv, const std::string &section, int left, int top, int right,
           int bottom) {
  qv.Setting(section, "Left", std::to_string(left));
  qv.Setting(section, "Top", std::to_string(top));
  qv.Setting(section, "Right", std::to_string(right));
  qv.Setting(section, "Bottom", std::to_string(bottom));
  qv.Setting(section, "Maximized", "0");
}

class PlacementUnderWindowManager : public testing::Test {
protected:
  void SetUp() override { StartScreen(kScreenWidth, kScreenHeight); }

  // Xvfb of the given size with openbox (the screen of SetUp is replaced).
  void StartScreen(int width, int height) {
    x_.reset();
    dir_ = qvtest::ScratchDir() + "placement/";
    std::filesystem::create_directories(dir_);
    x_ = std::make_unique<qvtest::TXDisplay>(dir_, width, height);
    ASSERT_TRUE(x_->Ok()) << x_->Error();
    std::string error;
    ASSERT_TRUE(x_->StartWindowManager(error)) << error;
  }

  std::string dir_;
  std::unique_ptr<qvtest::TXDisplay> x_;
};

// The designer stored with its client area 2 pixels below the top of the
// screen, where its 20-pixel title bar cannot be.
TEST_F(PlacementUnderWindowManager, TheDesignerOpensWithItsTitleBarOnTheScreen) {
  qvtest::TQvProgram qv(dir_ + "qv/");
  Store(qv, "TCoverDesMainScreen_Placement", 150, 2, 150 + 760, 2 + 560);
  std::vector<std::string> command = {"env",
                                      "QV_APPDIR=" + qv.AppDir,
                                      "QV_WINDIR=" + qv.WinDir,
                                      "XDG_RUNTIME_DIR=" + qv.RuntimeDir,
                                      "DISPLAY=" + x_->Env().at("DISPLAY"),
                                      "XAUTHORITY=" + x_->Env().at("XAUTHORITY"),
                                      "QT_QPA_PLATFORM=xcb",
                                      qvtest::BuiltProgram("tools/qvcover"),
                                      "design"};
  qvtest::Child designer(command, dir_ + "designer.out");
  const std::string window = x_->FindWindow("Cover Sheet Template Designer", 30000);
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ + "designer.out");
  const TRectangle frame = x_->SettledFrameOf(window);
  Shot(*x_, "designer-under-openbox");
  EXPECT_TRUE(OnScreen(frame)) << "frame at " << Text(frame);
  EXPECT_GT(x_->ClientOf(window).y, frame.y) << "no title bar above the client area";
  ExpectTitleBarDrags(*x_, window, frame);

  std::string error;
  ASSERT_TRUE(ClickClose(*x_, window, error)) << error;
  EXPECT_EQ(designer.Wait(20000), 0) << ReadFile(dir_ + "designer.out");
  const TRectangle stored = Stored(qv.AppDir + "QV.INI", "TCoverDesMainScreen_Placement");
  EXPECT_TRUE(OnScreen(stored)) << "stored " << Text(stored);
  EXPECT_GE(stored.y, frame.y + 30 + 1) << "stored " << Text(stored) << " above its title bar";
}

// The viewer stored off the screen and larger than it, or nearly as high as
// it: its frame fits inside the screen, title bar and borders included.
struct TViewerCase {
  const char *name;
  int screenWidth, screenHeight;
  int left, top, right, bottom; // the stored client area
};

void PrintTo(const TViewerCase &c, std::ostream *os) { *os << c.name; }

class ViewerUnderWindowManager : public PlacementUnderWindowManager,
                                 public testing::WithParamInterface<TViewerCase> {
protected:
  void SetUp() override { StartScreen(GetParam().screenWidth, GetParam().screenHeight); }
};

TEST_P(ViewerUnderWindowManager, TheStoredViewerFitsWithItsFrame) {
  const TViewerCase &c = GetParam();
  qvtest::TQvProgram qv(dir_ + "qv/");
  qvtest::SetUpSender(qv, 1, "0");
  qvtest::AddBody(qv);
  qvtest::AddRow(qv, "FAX00000.QFF", "");
  Store(qv, "TFaxViewer_Placement", c.left, c.top, c.right, c.bottom);
  qv.Env = x_->Env();
  qv.Steps({std::string("command\tButtonviewPrint\tphone=") + qvtest::kFarNumber});
  ASSERT_TRUE(qv.Start());
  const std::string window = x_->FindWindow("Fax Viewer", 30000);
  if (window.empty())
    Shot(*x_, std::string("viewer-not-found-") + c.name);
  ASSERT_FALSE(window.empty()) << qv.Log();
  const TRectangle frame = x_->SettledFrameOf(window);
  Shot(*x_, std::string("viewer-under-openbox-") + c.name);
  EXPECT_TRUE(OnScreen(frame, c.screenWidth, c.screenHeight))
      << "frame at " << Text(frame) << ", client area at " << Text(x_->ClientOf(window));
  EXPECT_GT(x_->ClientOf(window).y, frame.y) << "no title bar above the client area";

  std::string error;
  ASSERT_TRUE(ClickClose(*x_, window, error)) << error;
  EXPECT_TRUE(qv.WaitForLog("done\tButtonviewPrint", 20000)) << qv.Log();
  EXPECT_EQ(qv.Stop(), 0) << qv.Log();
  const TRectangle stored = Stored(qv.AppDir + "QV.INI", "TFaxViewer_Placement");
  EXPECT_TRUE(OnScreen(stored, c.screenWidth, c.screenHeight)) << "stored " << Text(stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerUnderWindowManager,
    testing::Values(TViewerCase{"LargerThanTheScreen", 1024, 768, -40, -30, 1500, 1200},
                    TViewerCase{"AboveTheScreenNearlyAsHigh", 1280, 1024, -400, -700, 700, 300}),
    [](const testing::TestParamInfo<TViewerCase> &i) { return i.param.name; });

} // namespace
