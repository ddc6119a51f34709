// The bridge that drains the message queue from Qt's event loop, and exceptions
// shown in a message box.
#include "platform/qt/message_bridge.h"

#include "platform/message_service.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <iostream>

namespace platform {
namespace {

// Dispatched per queued call before Qt gets a turn again, so a flood of
// messages cannot starve painting and input.
constexpr int kDrainBatch = 100;

} // namespace

TQtMessageBridge::TQtMessageBridge(QObject *parent) : QObject(parent) {
  SetThreadForeignLoop(this);
  if (auto *dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            [] { MarkThreadWaiting(true); });
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [] { MarkThreadWaiting(false); });
  }
  if (auto *app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
      qtQuitting_ = true;
      PostQuitMessage(0);
      qtQuitting_ = false;
    });
  }
  // Messages queued before the bridge existed.
  Wake();
}

TQtMessageBridge::~TQtMessageBridge() {
  SetThreadForeignLoop(nullptr);
  MarkThreadWaiting(false);
}

void TQtMessageBridge::Wake() {
  if (!wakePosted_.exchange(true))
    QMetaObject::invokeMethod(
        this, [this] { Drain(); }, Qt::QueuedConnection);
}

void TQtMessageBridge::Drain() {
  wakePosted_ = false;
  for (int i = 0; i < kDrainBatch; ++i) {
    if (QuitMessagePending() || DispatchOneMessage() == 0)
      return;
  }
  Wake();
}

void TQtMessageBridge::ProcessPending() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TQtMessageBridge::WaitForEvents(std::uint64_t deadlineMs) {
  QTimer deadline;
  deadline.setSingleShot(true);
  if (deadlineMs != kNoDeadline) {
    std::uint64_t now = Ticks().NowMs();
    if (now >= deadlineMs)
      return;
    // On a fake clock the clock's own wake-up comes through Wake first.
    deadline.start(static_cast<int>(std::min<std::uint64_t>(deadlineMs - now, INT_MAX)));
  }
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TQtMessageBridge::QuitRequested(int exitCode) {
  if (!qtQuitting_)
    QCoreApplication::exit(exitCode);
}

void ShowExceptionsInMessageBox() {
  SetExceptionDisplayHook([](std::exception_ptr error) {
    std::string text = ExceptionMessage(error);
    // Through the message service, so the application's error display (and a
    // test's stand-in) sees every failure.
    auto show = [text] { ShowErrorMessage(text); };
    auto *app = QCoreApplication::instance();
    if (!app)
      std::cerr << text << std::endl;
    else if (QThread::currentThread() == app->thread())
      show();
    else
      QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
  });
}

} // namespace platform
