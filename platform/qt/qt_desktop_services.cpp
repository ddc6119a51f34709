// The help window, sound through the first player program found, and links
// opened by the desktop.
#include "platform/qt/qt_desktop_services.h"

#include "platform/message_service.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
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
    // A secondary window: closing the main window ends the program, help or not.
    window->setAttribute(Qt::WA_QuitOnClose, false);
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
  // From a modal dialog the help window must be usable at once: a window of that
  // dialog is not blocked by it. When the dialog ends the window stands alone again.
  QWidget *modal = QApplication::activeModalWidget();
  if (modal && modal != window_ && window_->parentWidget() != modal) {
    window_->setParent(modal, Qt::Window);
    if (auto *dialog = qobject_cast<QDialog *>(modal)) {
      QPointer<QWidget> help = window_;
      QObject::connect(dialog, &QDialog::finished, window_, [help, dialog] {
        if (help && help->parentWidget() == dialog) {
          bool shown = help->isVisible();
          help->setParent(nullptr, Qt::Window);
          help->setVisible(shown);
        }
      });
    }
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
