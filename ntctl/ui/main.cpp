// qvntctl: the print-to-fax controller. Sits in the tray, takes each document
// its user prints to the fax printer and asks for its fax details.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "app/qt/app_services.h"
#include "app/qt/previous_instance.h"
#include "ntctl/held_jobs.h"
#include "ntctl/ui/main_form.h"
#include "platform/message_service.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/qt_application.h"
#include "platform/qt/scripted_answers.h"
#include "printlink/fax_queue.h"

namespace {

// The write end of the pipe that hands a session's end to the event loop.
int gEndPipe = -1;
// The link, once it exists.
ntctl::TQfxFaxDriverInterface *gLink = nullptr;
// Set once the session's end was seen: events run before the main loop
// (the form's creation pumps them), where quit() does nothing.
bool gSessionEnded = false;

extern "C" void OnSessionEnd(int) {
  int saved = errno;
  [[maybe_unused]] ssize_t w = write(gEndPipe, "e", 1);
  errno = saved;
}

// SIGTERM and SIGHUP (a log-out) end the controller cleanly: the rendering
// stops, and every document taken waits in the user's folder for the next
// start. Set up before the link starts rendering; a signal that comes before
// the event loop runs is acted on once it does.
void EndWithTheSession() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  gEndPipe = ends[1];
  auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier] {
    notifier->setEnabled(false);
    gSessionEnded = true;
    if (gLink)
      gLink->Stop();
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnSessionEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// A start that cannot serve says why: on stderr always, in a box where a
// desktop session (or an unattended script) can show one.
int CannotStart(const std::string &why) {
  std::fprintf(stderr, "qvntctl: %s\n", why.c_str());
  auto set = [](const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY") || platform::ScriptedAnswers())
    platform::AppMessageBox(why, "QuorvaFAX Print To Fax", platform::MB_OK | platform::MB_ICONSTOP);
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  platform::TQvApplication app(argc, argv);
  platform::TQvApplication::setApplicationName("QuorvaFAX Print To Fax");
  platform::TQvApplication::setQuitOnLastWindowClosed(false);
  app::TAppServices services;
  platform::InstallScriptedAnswersFromEnvironment();
  platform::TQtMessageBridge bridge;
  try {
    // A later copy hands over to the first and ends inside the guard.
    app::PreviousInstance.Check(app::ControllerProgramName, argv[0]);
    delete new app::TJustOne(nullptr);
    platform::SetApplicationTitle("QuorvaFAX Print To Fax");
    EndWithTheSession();
    ntctl::TMainForm mainForm;
    gLink = mainForm.FaxConvController1.get();
    if (gSessionEnded) {
      gLink->Stop();
      gLink = nullptr;
      return 0;
    }
    // Jobs held while this user's controller did not run or answer can go on
    // now; the backend holds a user's jobs at once for a while after her
    // controller failed, so they are released again after that.
    auto release = [] { ntctl::ReleaseHeldFaxJobs(printlink::kQueueName, ntctl::FaxHeldTexts()); };
    release();
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, release);
    again.start(printlink::kAbsentHoldSeconds * 1000);
    int rc = app.exec();
    gLink = nullptr;
    return rc;
  } catch (const std::exception &e) {
    return CannotStart(e.what());
  }
}
