// The message queue inside Qt's loops: sends answered in exec and nested
// dialogs, time-outs, quitting, and exceptions shown in a box.
#include "platform/message_service.h"
#include "platform/qt/qt_message_service.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/exceptions.h"
#include "platform/messages.h"
#include "platform/qt/message_bridge.h"
#include "platform/tick_source.h"

namespace platform {
namespace {

constexpr UINT kMsgAsk = WM_USER + 1;
constexpr UINT kMsgQuit = WM_USER + 2;

// Each test gets a fresh bridge, made after the quit flag is cleared and destroyed before it is
// cleared again.
class QtBridgeTest : public testing::Test {
protected:
  void SetUp() override {
    ClearQuitMessage();
    bridge = std::make_unique<TQtMessageBridge>();
  }
  void TearDown() override {
    bridge.reset();
    ClearQuitMessage();
    SetExceptionDisplayHook(nullptr);
  }

  // Ends a run of the event loop that a failing test would leave hanging.
  static void Guard(int ms = 20000) {
    // The exit code 99 marks that the guard, not the test, ended the loop.
    QTimer::singleShot(ms, qApp, [] { qApp->exit(99); });
  }

  std::unique_ptr<TQtMessageBridge> bridge;
};

// A worker thread's SendMessageTimeout, then whatever it posts afterwards.
struct Worker {
  // Written on the worker thread and read by the test; the send passes wParam 21, so procedures
  // that double it answer 42.
  std::atomic<bool> ok = false;
  std::atomic<LRESULT> result = 0;
  std::thread thread;

  // after runs on the worker thread once the send has returned, whatever its outcome.
  void Send(HWND hwnd, UINT timeoutMs, std::function<void()> after = {}) {
    thread = std::thread([=, this] {
      LRESULT value = 0;
      ok = SendMessageTimeout(hwnd, kMsgAsk, 21, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, timeoutMs,
                              &value);
      result = value;
      if (after)
        after();
    });
  }
  // Joins a thread the test did not join itself, since destroying a joinable std::thread would
  // terminate the program.
  ~Worker() {
    if (thread.joinable())
      thread.join();
  }
};

TEST_F(QtBridgeTest, WorkerSendIsAnsweredInsideExec) {
  bool inExec = false;
  bool onUiThread = false;
  // Runs only once the event loop is running, so inExec shows the send was answered from within
  // exec().
  QTimer::singleShot(0, qApp, [&] { inExec = true; });
  HWND hwnd = CreateMessageTarget([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    if (msg == kMsgQuit)
      PostQuitMessage(3);
    onUiThread = QThread::currentThread() == qApp->thread();
    return static_cast<LRESULT>(wParam * 2);
  });
  Worker worker;
  worker.Send(hwnd, 10000, [hwnd] { PostMessage(hwnd, kMsgQuit, 0, 0); });
  Guard();

  // The posted request to quit ends exec() with its exit code.
  EXPECT_EQ(QApplication::exec(), 3);
  worker.thread.join();
  EXPECT_TRUE(worker.ok);
  EXPECT_EQ(worker.result, 42);
  EXPECT_TRUE(inExec);
  EXPECT_TRUE(onUiThread);
  EXPECT_TRUE(QuitMessagePending());
  DestroyMessageTarget(hwnd);
}

TEST_F(QtBridgeTest, WorkerSendIsAnsweredInsideNestedDialog) {
  QDialog dialog;
  bool answeredInDialog = false;
  HWND hwnd = CreateMessageTarget([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    answeredInDialog = QApplication::activeModalWidget() == &dialog;
    dialog.done(5);
    return 7;
  });
  Worker worker;
  worker.Send(hwnd, 10000);
  QTimer::singleShot(20000, &dialog, [&] { dialog.done(99); });

  // The procedure runs inside the dialog's nested loop and closes it with 5; the 20 s timer's 99
  // marks a hang.
  EXPECT_EQ(dialog.exec(), 5);
  worker.thread.join();
  EXPECT_TRUE(worker.ok);
  EXPECT_EQ(worker.result, 7);
  EXPECT_TRUE(answeredInDialog);
  DestroyMessageTarget(hwnd);
}

TEST_F(QtBridgeTest, WorkerSendTimesOutWhileUiThreadIsBlocked) {
  TFakeTickSource clock;
  TScopedTickSource scoped(clock);
  int calls = 0;
  HWND hwnd = CreateMessageTarget([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    ++calls;
    return 1;
  });
  QCoreApplication::processEvents();
  Worker worker;
  worker.Send(hwnd, 1000);
  // The UI thread is busy here, not in any loop.
  ASSERT_TRUE(clock.WaitForWaiters(1));
  clock.AdvanceMs(1000);
  worker.thread.join();
  EXPECT_FALSE(worker.ok);
  EXPECT_EQ(worker.result, 0);

  // Once the UI thread gets back to its loop the withdrawn request is not run.
  Guard();
  // QTimer runs on real time: the loop gets 50 ms to dispatch anything left, then exits with 0.
  QTimer::singleShot(50, qApp, [] { qApp->exit(0); });
  QApplication::exec();
  ClearQuitMessage(); // Qt quitting set it
  EXPECT_EQ(PumpOneMessage(), 0);
  // The withdrawn request neither ran inside exec() nor waits in the queue.
  EXPECT_EQ(calls, 0);
  DestroyMessageTarget(hwnd);
}

TEST_F(QtBridgeTest, PumpOneMessageAlsoRunsQtEvents) {
  bool qtEventRan = false;
  QMetaObject::invokeMethod(
      qApp, [&] { qtEventRan = true; }, Qt::QueuedConnection);
  // Returns 0 because no message was queued, yet the queued Qt call has run.
  EXPECT_EQ(PumpOneMessage(), 0);
  EXPECT_TRUE(qtEventRan);

  // ...and waits for messages without spinning Qt dry or blocking it.
  std::atomic<bool> done = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
    WakeMessageWaiters();
  });
  EXPECT_EQ(WaitAndPump([&] { return done.load(); }, Ticks().NowMs() + 20000), wrDone);
  poster.join();
}

TEST_F(QtBridgeTest, QtQuittingSetsTheQuitFlag) {
  QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
  Guard();
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(QuitMessagePending());
  // The flag set by Qt's quit makes the pump return the same 18 as after PostQuitMessage.
  EXPECT_EQ(PumpOneMessage(), 18);
}

TEST_F(QtBridgeTest, ProcedureExceptionShowsInAMessageBox) {
  ShowExceptionsInMessageBox();
  TQtMessageService qtMessages;
  TMessageServiceScope scope(qtMessages);
  QString shownText, shownTitle;
  QTimer poll;
  // Polls every 10 ms for the modal box, records its text and title and closes it, since the box
  // would otherwise block the pump that shows it.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      shownText = box->text();
      shownTitle = box->windowTitle();
      box->done(QMessageBox::Ok);
    }
  });
  poll.start(10);
  HWND hwnd = CreateMessageTarget(
      [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { throw Exception("Modem not responding"); });
  PostMessage(hwnd, kMsgAsk, 0, 0);
  // Built as PumpCode is in the message tests: the message in the low half, the handle's low 16
  // bits above it.
  EXPECT_EQ(PumpOneMessage(), static_cast<std::int32_t>(kMsgAsk | (hwnd & 0xFFFF) << 16));
  EXPECT_EQ(shownText, "Modem not responding");
  EXPECT_EQ(shownTitle, QString::fromStdString(ApplicationTitle()));
  DestroyMessageTarget(hwnd);
}

} // namespace
} // namespace platform
