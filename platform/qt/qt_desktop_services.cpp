#include "platform/qt/qt_desktop_services.h"

#include "platform/message_service.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace platform {

TQtHelpService::TQtHelpService(TPageLoader loader) : loader_(std::move(loader)) {}

TQtHelpService::~TQtHelpService() { delete window_.data(); }

QWidget *TQtHelpService::Window() const { return window_.data(); }

void TQtHelpService::ShowHelp(int context) {
  if (!window_) {
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName("HelpWindow");
    window->setWindowTitle("QuorvaFAX Help");
    window->resize(560, 480);
    browser_ = new QTextBrowser(window);
    browser_->setObjectName("HelpBrowser");
    browser_->setOpenLinks(false);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    QObject::connect(browser_, &QTextBrowser::anchorClicked, window, [this](const QUrl &url) {
      if (url.scheme() == "help")
        ShowPage(url.path().toInt());
      else
        platform::OpenUrl(url.toString().toStdString());
    });
    window_ = window;
  }
  ShowPage(context);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void TQtHelpService::ShowPage(int context) {
  QString page = loader_ ? loader_(context) : QString();
  if (page.isEmpty() && context != HelpContents) {
    context = HelpContents;
    page = loader_ ? loader_(context) : QString();
  }
  shownContext_ = context;
  browser_->setHtml(page);
}

TQtSoundService::TQtSoundService() : players_({"pw-play", "paplay", "aplay"}) {}

TQtSoundService::TQtSoundService(QStringList players) : players_(std::move(players)) {}

void TQtSoundService::PlaySound(const std::string &path) {
  QFileInfo file(QString::fromStdString(path));
  if (file.isFile()) {
    for (const QString &player : players_) {
      QString program = QStandardPaths::findExecutable(player);
      if (program.isEmpty())
        continue;
      if (QProcess::startDetached(program, {file.absoluteFilePath()}))
        return;
      break;
    }
  }
  MessageBeep(0);
}

bool TQtUrlService::OpenUrl(const std::string &url) {
  if (!IsOpenableUrl(url))
    return false;
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

} // namespace platform
