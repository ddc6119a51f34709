// A user sends a fax with the keyboard, the fax program attended on a private
// X server under openbox, through the modem simulator program in real time.
// While "The fax was sent successfully" waits for the user the program is
// killed: the row on disk already says the fax went, and when. The status
// window leaves the dialog's Close button in sight, and the box opens centred
// over the Send Fax dialog.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "serial/port_resolver.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/app/e2e/support/send_row.h"
#include "tests/app/e2e/support/x_display.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "xbase/values.h"

namespace {

using qvtest::ReadFile;
using TRectangle = qvtest::TXDisplay::TRectangle;

std::string Text(const TRectangle &r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

bool Overlap(const TRectangle &a, const TRectangle &b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct TLocalNow {
  xbase::Date day;
  std::string time; // HH:MM
};

TLocalNow LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char hhmm[6];
  std::strftime(hhmm, sizeof hhmm, "%H:%M", &local);
  return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, hhmm};
}

void Shot(const qvtest::TXDisplay &x, const std::string &name) {
  if (const char *shots = std::getenv("QV_FORM_SHOTS")) {
    std::string error;
    x.Screenshot(std::string(shots) + "/" + name + ".png", error);
  }
}

TEST(SendResult, TheRowSaysSentWhileTheResultBoxIsOpen) {
  const std::string dir = qvtest::ScratchDir() + "result/";
  std::filesystem::create_directories(dir);
  qvtest::TXDisplay x(dir, 1280, 1024);
  ASSERT_TRUE(x.Ok()) << x.Error();
  std::string error;
  ASSERT_TRUE(x.StartWindowManager(error)) << error;
  const std::string link = serial::PortFolder() + "COM77";
  qvtest::Child sim(
      {qvtest::BuiltProgram("tools/qvmodemsim"), link, "--answer", "1", "--time-limit", "90"},
      dir + "sim.out");
  ASSERT_TRUE(qvtest::WaitForLink(link)) << ReadFile(dir + "sim.out");

  qvtest::TQvProgram qv(dir + "qv/");
  qvtest::SetUpSender(qv, 77, "1");
  qvtest::AddBody(qv);
  qvtest::AddRow(qv, "FAX00000.QFF", "");
  qv.Scripted = false;
  qv.Env = x.Env();
  ASSERT_TRUE(qv.Start());

  const std::string main = x.FindWindow("QuorvaFAX", 30000);
  ASSERT_FALSE(main.empty()) << ReadFile(dir + "qv/answers.txt.out");
  ASSERT_TRUE(x.Keys(main, {"ctrl+s"}, error)) << error;
  const std::string send = x.FindWindow("Send Fax", 20000);
  ASSERT_FALSE(send.empty()) << "no Send Fax dialog";
  const TLocalNow before = LocalNow();
  ASSERT_TRUE(x.Keys(send, {"alt+s"}, error)) << error;
  // The status window opens clear of the dialog's Close button, some 100 x 24
  // pixels in the dialog's lower right corner, inside its 12-pixel margins.
  const std::string status = x.FindWindow("Fax Status", 30000);
  ASSERT_FALSE(status.empty()) << "no status window";
  const TRectangle statusFrame = x.SettledFrameOf(status);
  const TRectangle dialog = x.ClientOf(send);
  Shot(x, "send-status-window");
  const TRectangle closeCorner = {dialog.x + dialog.width - 110, dialog.y + dialog.height - 36, 98,
                                  24};
  EXPECT_FALSE(Overlap(statusFrame, closeCorner))
      << "status window at " << Text(statusFrame) << ", dialog at " << Text(dialog);

  const std::string box = x.FindWindow("Information", 90000);
  const TLocalNow after = LocalNow();
  if (box.empty())
    Shot(x, "send-result-no-box");
  ASSERT_FALSE(box.empty()) << ReadFile(dir + "sim.out");
  const TRectangle boxFrame = x.SettledFrameOf(box);
  const TRectangle sendFrame = x.FrameOf(send);
  Shot(x, "send-result-box-over-send-dialog");
  qv.Kill();

  std::vector<app::TOutgoingFaxRecord> rows = qv.Outgoing();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].lastResult, "Sent");
  EXPECT_TRUE(rows[0].dateSent == before.day || rows[0].dateSent == after.day);
  EXPECT_TRUE(rows[0].timeSent == before.time || rows[0].timeSent == after.time)
      << "sent at " << rows[0].timeSent << ", the call between " << before.time << " and "
      << after.time;

  // Centred over the dialog it belongs to, frame over frame.
  const int dx = (boxFrame.x + boxFrame.width / 2) - (sendFrame.x + sendFrame.width / 2);
  const int dy = (boxFrame.y + boxFrame.height / 2) - (sendFrame.y + sendFrame.height / 2);
  EXPECT_LE(std::abs(dx), 2) << "box at " << Text(boxFrame) << ", dialog at " << Text(sendFrame);
  EXPECT_LE(std::abs(dy), 2) << "box at " << Text(boxFrame) << ", dialog at " << Text(sendFrame);
  sim.Stop(10000);
}

} // namespace
