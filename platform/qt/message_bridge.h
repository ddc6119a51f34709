// Runs the user-interface thread's message queue inside Qt's event loop.
#pragma once

#include <QObject>
#include <atomic>

#include "platform/messages.h"

namespace platform {

// Lets the user-interface thread's message queue live inside Qt's event loop.
// Created on that thread after the QApplication, it attaches itself to the
// thread's queue: whatever arrives for the thread's targets wakes Qt through a
// queued call and is dispatched by QApplication::exec() and by every nested
// loop (QDialog::exec(), QEventLoop). PumpOneMessage and WaitAndPump on the
// thread also run Qt's events. PostQuitMessage on the thread ends Qt's loops
// (QCoreApplication::exit with its code), and Qt quitting sets the quit flag,
// so long operations that pump messages stop too.
class TQtMessageBridge : public QObject, public TForeignLoop {
  Q_OBJECT
public:
  explicit TQtMessageBridge(QObject *parent = nullptr);
  ~TQtMessageBridge() override;

  void Wake() override;
  void ProcessPending() override;
  void WaitForEvents(std::uint64_t deadlineMs) override;
  void QuitRequested(int exitCode) override;

private:
  void Drain();

  std::atomic<bool> wakePosted_ = false;
  bool qtQuitting_ = false;
};

// Shows every failure handed to the exception display hook through the message
// service, on the UI thread (queued there from other threads).
void ShowExceptionsInMessageBox();

} // namespace platform
