// The Qt message box with a text naming a long path: all of it shown, wrapped
// inside the screen, answered with a real key press.
#include "platform/message_service.h"
#include "platform/qt/qt_message_service.h"
#include "tests/common/screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(QtMessageBox, ALongPathIsShownWholeAndWrappedInsideTheScreen) {
  std::string path = "/srv/ci/runner-with-a-long-name/builds";
  // Appends segments named after the current length until the path passes 300 characters, far
  // wider than one line of the label.
  while (path.size() < 300)
    path += "/checkout-folder-" + std::to_string(path.size());
  const std::string text = "The folder " + path +
                           "/inst/home can be changed by users other than root. Run qvntinst as "
                           "administrator to install the fax printer.";
  TQtMessageService service;
  TMessageServiceScope scope(service);
  QString shown;
  QRect box;
  QRect screen;
  int lines = 0;
  bool seen = false;
  // A zero timer fires from inside the box's modal loop; if no modal box is active then, seen
  // stays false and the test fails.
  QTimer::singleShot(0, qApp, [&] {
    auto *w = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!w)
      return;
    seen = true;
    QTest::qWait(100); // laid out and painted
    auto *label = w->findChild<QLabel *>("qt_msgbox_label");
    shown = label ? label->text() : w->text();
    box = w->frameGeometry();
    screen = w->screen()->availableGeometry();
    if (label)
      lines = label->height() / label->fontMetrics().lineSpacing();
    qvtest::Snap(*w, "message box long path");
    QTest::keyClick(w, Qt::Key_Return);
  });
  // Closes any box still open after 20 s so a stuck test ends.
  QTimer::singleShot(20000, qApp, [] {
    if (QWidget *w = QApplication::activeModalWidget())
      w->close();
  });
  // The Return key press sent from the timer answers the box, which returns IDOK.
  EXPECT_EQ(AppMessageBox(text, "QuorvaFAX", MB_OK | MB_ICONSTOP), IDOK);
  ASSERT_TRUE(seen);
  EXPECT_EQ(shown.toStdString(), text);
  EXPECT_TRUE(screen.contains(box))
      << box.width() << "x" << box.height() << " on " << screen.width() << "x" << screen.height();
  EXPECT_GE(lines, 3);
}

} // namespace
} // namespace platform
