// The Qt versions of the help, sound and web-link services.
#pragma once

#include "platform/desktop_services.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QTextBrowser;
class QWidget;

namespace platform {

// Help pages shown in one help window (a QTextBrowser). The loader gives the
// HTML page of a context, or an empty text for a context without a page, in
// which case the contents page is shown. Links between pages name contexts:
// "help:1016".
class TQtHelpService : public THelpService {
public:
  using TPageLoader = std::function<QString(int context)>;
  explicit TQtHelpService(TPageLoader loader);
  ~TQtHelpService() override;
  void ShowHelp(int context) override;

  // The window, once a page was shown (tests read it).
  QWidget *Window() const;
  // The context whose page the window shows now.
  int ShownContext() const { return shownContext_; }

private:
  void ShowPage(int context);

  TPageLoader loader_;
  QPointer<QWidget> window_;
  QTextBrowser *browser_ = nullptr;
  int shownContext_ = 0;
};

// Plays an existing regular file with the first of the players found on the
// path (started with an argument vector, never a shell); a missing file, no
// player, or a player that cannot start gives the beep instead.
class TQtSoundService : public TSoundService {
public:
  TQtSoundService();
  explicit TQtSoundService(QStringList players);
  void PlaySound(const std::string &path) override;

private:
  QStringList players_;
};

// Opens http, https and mailto addresses with the desktop's handler.
class TQtUrlService : public TUrlService {
public:
  bool OpenUrl(const std::string &url) override;
};

} // namespace platform
