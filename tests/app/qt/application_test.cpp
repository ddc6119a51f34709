// The application object: exceptions from handlers shown while the loop goes
// on, a file size limit, the window icon, and forms kept on the screen.
#include "platform/message_service.h"
#include "platform/qt/qt_application.h"

#include "tests/common/test_dirs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;

TEST(QvApplication, AHandlerThatThrowsIsShownAndTheLoopGoesOn) {
  TScriptedMessageService messages;
  TMessageServiceScope scope(messages);
  ASSERT_NE(qobject_cast<TQvApplication *>(QCoreApplication::instance()), nullptr);
  bool after = false;
  QTimer::singleShot(0, [] { throw std::runtime_error("Unable to write to /x/QV.INI"); });
  QTimer::singleShot(5, [&] {
    after = true;
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  EXPECT_TRUE(after);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].Text, "Unable to write to /x/QV.INI");
  EXPECT_EQ(messages.Boxes()[0].Caption, "QuorvaFAX");
  EXPECT_EQ(messages.Boxes()[0].Flags, MB_OK | MB_ICONSTOP);
}

TEST(QvApplication, AnythingElseThrownIsShownToo) {
  TScriptedMessageService messages;
  TMessageServiceScope scope(messages);
  QTimer::singleShot(0, [] { throw 42; });
  QTimer::singleShot(5, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].Text, "Unknown exception");
}

TEST(QvApplication, AFileSizeLimitGivesWriteErrorsNotAKill) {
  struct sigaction now {};
  sigaction(SIGXFSZ, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

TEST(QvApplication, WindowsShowTheApplicationIcon) {
  QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixmap(256, 256).size(), QSize(256, 256));
}

TEST(QvApplication, AFormShownOffTheScreenComesOnIt) {
  QWidget form;
  form.setGeometry(-300, -200, 200, 100);
  form.show();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(form.frameGeometry())) << form.x() << "," << form.y();
  EXPECT_EQ(form.size(), QSize(200, 100));
}

// This program's own main: the application object under test is the one the
// whole process runs on (the linker then leaves the shared Qt test main out).
int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  qvtest::PrepareTestDirs();
  qvtest::FreshFoldersForEachTest();
  TQvApplication app(argc, argv);
  int rc = RUN_ALL_TESTS();
  if (rc == 0)
    qvtest::RemoveTestDirs();
  return rc;
}
