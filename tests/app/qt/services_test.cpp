// The Qt services: message boxes and their keys, links, sound, the help window
// (also from a modal dialog), centring, and the help pages.
#include "app/qt/app_services.h"
#include "app/qt/qt_printer_service.h"
#include "platform/qt/qt_center_form.h"
#include "platform/qt/qt_desktop_services.h"
#include "platform/qt/qt_message_service.h"

#include "tests/common/test_dirs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;

namespace {

// Runs check on the next modal box once it is shown.
void OnNextMessageBox(std::function<void(QMessageBox *)> check) {
  // A zero-delay single shot only runs once an event loop turns, and here that is the loop the
  // modal box runs, so by then the box is the active modal widget. ASSERT_NE inside the lambda
  // returns from the lambda alone, so a missing box fails the test without calling check.
  QTimer::singleShot(0, [check] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    check(box);
  });
}

// Registered below as the URL handler for several schemes, so QDesktopServices calls its Open slot
// by name instead of launching anything, and the test sees exactly which addresses the service
// passed on.
class TUrlCatcher : public QObject {
  Q_OBJECT
public:
  // Each address passed on, as a string, in the order the service opened them.
  QStringList Opened;
public slots:
  void Open(const QUrl &url) { Opened << url.toString(); }
};

} // namespace

// Each case pairs message flags with the buttons, icon and default button the box must show, the
// button to press and the answer MessageBox must return. For example, ABORTRETRYIGNORE with
// DEFBUTTON3 makes Ignore the default, yet pressing Retry must give IDRETRY, so the answer follows
// the click and not the default.
TEST(QtMessageService, ShowsTheButtonsIconAndDefaultTheFlagsAskFor) {
  struct Case {
    unsigned flags;
    QList<QMessageBox::StandardButton> buttons;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton press;
    int answer;
  } cases[] = {
      {MB_YESNO | MB_ICONQUESTION,
       {QMessageBox::Yes, QMessageBox::No},
       QMessageBox::Question,
       QMessageBox::Yes,
       QMessageBox::Yes,
       IDYES},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
       {QMessageBox::Yes, QMessageBox::No},
       QMessageBox::Question,
       QMessageBox::No,
       QMessageBox::No,
       IDNO},
      {MB_ICONINFORMATION,
       {QMessageBox::Ok},
       QMessageBox::Information,
       QMessageBox::Ok,
       QMessageBox::Ok,
       IDOK},
      {MB_OKCANCEL | MB_ICONSTOP | MB_DEFBUTTON2,
       {QMessageBox::Ok, QMessageBox::Cancel},
       QMessageBox::Critical,
       QMessageBox::Cancel,
       QMessageBox::Cancel,
       IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_DEFBUTTON3,
       {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore},
       QMessageBox::Warning,
       QMessageBox::Ignore,
       QMessageBox::Retry,
       IDRETRY},
      {MB_YESNOCANCEL,
       {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
       QMessageBox::NoIcon,
       QMessageBox::Yes,
       QMessageBox::Cancel,
       IDCANCEL},
  };
  // One service serves every case in turn.
  TQtMessageService service;
  for (const auto &c : cases) {
    bool checked = false;
    // The check is queued before MessageBox is called because MessageBox blocks in its own loop
    // until a button is clicked, and the queued check runs inside that loop.
    OnNextMessageBox([&](QMessageBox *box) {
      QList<QMessageBox::StandardButton> shown;
      for (auto *button : box->buttons())
        shown << box->standardButton(button);
      // Both lists are sorted before comparing, so only which buttons appear is checked, not the
      // order the style lays them out in.
      std::sort(shown.begin(), shown.end());
      auto wanted = c.buttons;
      std::sort(wanted.begin(), wanted.end());
      EXPECT_EQ(shown, wanted);
      EXPECT_EQ(box->icon(), c.icon);
      // The default button widget is mapped back to its standard button so it can be compared with
      // the case.
      EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton);
      EXPECT_EQ(box->windowTitle(), "Caption");
      EXPECT_EQ(box->text(), "Some text");
      checked = true;
      // The click closes the box and ends MessageBox's loop, which then returns the answer checked
      // below.
      box->button(c.press)->click();
    });
    // The flags are printed in hex on failure to tell the failing case apart.
    EXPECT_EQ(service.MessageBox("Some text", "Caption", c.flags), c.answer) << std::hex << c.flags;
    // This fails if the queued check never found a box.
    EXPECT_TRUE(checked);
  }
}

TEST(QtMessageService, EnterPressesTheDefaultButton) {
  TQtMessageService service;
  TMessageServiceScope scope(service);
  // Clicking the default button stands in for Enter. AskYesNoDefaultNo is a free function, and the
  // scope is there so it reaches this service. A false result means No was the default.
  OnNextMessageBox([](QMessageBox *box) { box->defaultButton()->click(); });
  EXPECT_FALSE(AskYesNoDefaultNo("Delete all?", "Delete"));
}

// A short question under a longer caption: the box is wide enough for the
// whole caption in a bold title font beside the title bar's buttons.
TEST(QtMessageService, TheBoxIsWideEnoughForItsCaption) {
  TQtMessageService service;
  for (const char *caption :
       {"Save Preferences", "A caption much longer than the text it goes with"}) {
    int width = 0;
    // A bold copy of the box's font stands in for the title bar font.
    QFont bold;
    OnNextMessageBox([&](QMessageBox *box) {
      // The width is read while the box is still shown, before the click closes it.
      width = box->width();
      bold = box->font();
      bold.setBold(true);
      box->defaultButton()->click();
    });
    service.MessageBox("Save changes?", caption, MB_YESNO | MB_ICONQUESTION);
    // 100 pixels are left for the title bar's buttons. For example, a caption 300 pixels wide in
    // bold needs a box at least 400 wide.
    EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(caption) + 100) << caption;
  }
}

TEST(QtUrlService, OpensOnlyWebAndMailAddresses) {
  // Handlers are installed for the refused schemes too, so any of them that reached
  // QDesktopServices would show up in Opened.
  TUrlCatcher catcher;
  for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "ftp"})
    QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
  TQtUrlService service;
  EXPECT_TRUE(service.OpenUrl("http://www.example.com/"));
  EXPECT_TRUE(service.OpenUrl("mailto:support@example.com"));
  EXPECT_FALSE(service.OpenUrl("file:///etc/passwd"));
  EXPECT_FALSE(service.OpenUrl("javascript:alert(1)"));
  EXPECT_FALSE(service.OpenUrl("ftp://example.com/"));
  // Only the http and mailto addresses arrive, in call order. The file, javascript and ftp ones
  // were refused before any handler was called.
  EXPECT_EQ(catcher.Opened, (QStringList{"http://www.example.com/", "mailto:support@example.com"}));
  // The handlers are removed so later tests do not reach a catcher that has been destroyed.
  for (const char *scheme : {"http", "https", "mailto", "file", "javascript", "ftp"})
    QDesktopServices::unsetUrlHandler(scheme);
}

TEST(QtSoundService, BeepsWhenTheFileOrAPlayerIsMissing) {
  TScriptedMessageService messages;
  TMessageServiceScope scope(messages);
  std::string wav = qvtest::ScratchDir() + "ring.wav";
  // Only the file's existence matters here. Four bytes are enough.
  std::ofstream(wav) << "RIFF";
  // Neither candidate player exists, so the first PlaySound beeps once.
  TQtSoundService noPlayer(QStringList{"no-such-player-for-tests"});
  noPlayer.PlaySound(wav);
  EXPECT_EQ(messages.BeepCount(), 1);
  // The first name is again missing, so the service goes on to "true", which exists and exits at
  // once. The beep count stays at 1.
  TQtSoundService player(QStringList{"no-such-player-for-tests", "true"});
  player.PlaySound(wav);
  EXPECT_EQ(messages.BeepCount(), 1) << "an existing file with a player found plays";
  player.PlaySound(qvtest::ScratchDir() + "missing.wav");
  // A missing file and a folder each beep, which makes 1 + 2 = 3.
  player.PlaySound(qvtest::ScratchDir());
  EXPECT_EQ(messages.BeepCount(), 3);
}

TEST(QtHelpService, ShowsThePageOfAContextAndTheContentsForOthers) {
  // The page source returns HTML for 1009 and 1016 and an empty string for any other context.
  TQtHelpService help([](int context) {
    if (context == 1009)
      return QString("<h1>Contents</h1><a href=\"help:1016\">Send</a>");
    if (context == 1016)
      return QString("<h1>Sending a fax</h1>");
    return QString();
  });
  help.ShowHelp(1016);
  ASSERT_NE(help.Window(), nullptr);
  auto *browser = help.Window()->findChild<QTextBrowser *>("HelpBrowser");
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(help.ShownContext(), 1016);
  EXPECT_TRUE(browser->toPlainText().contains("Sending a fax"));
  // 4242 has no page, so the service falls back to 1009, the contents page, instead of showing an
  // empty one.
  help.ShowHelp(4242);
  EXPECT_EQ(help.ShownContext(), 1009);
  EXPECT_TRUE(browser->toPlainText().contains("Contents"));
  // Emitting anchorClicked stands in for clicking the link. The number after "help:" becomes the
  // context shown.
  emit browser->anchorClicked(QUrl("help:1016"));
  EXPECT_EQ(help.ShownContext(), 1016);
}

// Help is a secondary window: closing the main window ends the program with it.
TEST(QtHelpService, ClosingTheMainWindowEndsTheProgramWithHelpOpen) {
  TQtHelpService help([](int) { return QString("<h1>Contents</h1>"); });
  QWidget main;
  main.show();
  help.ShowHelp(1009);
  ASSERT_TRUE(help.Window()->isVisible());
  // The close is queued so that it runs inside exec below.
  QTimer::singleShot(0, &main, &QWidget::close);
  // If help kept the program alive, only this guard would end the loop.
  QTimer guard;
  guard.setSingleShot(true);
  // The guard ends the loop with 99 after three seconds, so exec returning 0 shows that closing
  // main alone ended it.
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(3000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

// Help asked for from a modal dialog can be used at once (a window of that dialog is
// not blocked by it) and stays open on its own when the dialog ends.
TEST(QtHelpService, HelpFromAModalDialogIsUsable) {
  TQtHelpService help([](int) { return QString("<h1>Phone book</h1>"); });
  QWidget main;
  main.show();
  QDialog dialog(&main);
  QWidget *parentWhileModal = nullptr;
  bool visibleWhileModal = false;
  // This runs inside the dialog's own modal loop. It records the help window's parent and
  // visibility before done(2) ends that loop.
  QTimer::singleShot(0, &dialog, [&] {
    help.ShowHelp(1019);
    parentWhileModal = help.Window()->parentWidget();
    visibleWhileModal = help.Window()->isVisible();
    dialog.done(2);
  });
  dialog.exec();
  EXPECT_EQ(parentWhileModal, &dialog);
  EXPECT_TRUE(visibleWhileModal);
  ASSERT_NE(help.Window(), nullptr);
  // Once the dialog has ended, help no longer hangs off it and stays a visible top-level window of
  // its own.
  EXPECT_EQ(help.Window()->parentWidget(), nullptr);
  EXPECT_TRUE(help.Window()->isVisible());
  EXPECT_TRUE(help.Window()->isWindow());
}

TEST(QtCenterForm, CentresADialogOverTheMainForm) {
  QWidget main;
  // Without window frames the expected top-left works out as 100 + (600 − 200) / 2 = 300 and 100 +
  // (400 − 100) / 2 = 250. Frame sizes shift both values by the same formula.
  main.setGeometry(100, 100, 600, 400);
  SetMainForm(&main);
  QDialog dialog;
  dialog.resize(200, 100);
  CenterForm(&dialog);
  EXPECT_EQ(dialog.frameGeometry().topLeft(),
            QPoint(100 + (main.frameGeometry().width() - dialog.frameGeometry().width()) / 2,
                   100 + (main.frameGeometry().height() - dialog.frameGeometry().height()) / 2));
  // The main form is cleared so that later code does not centre over a widget this test destroys.
  SetMainForm(nullptr);
}

#include "services_test.moc"

// Every listed context needs a page with an h2 heading, and each one except 1009 needs a link on
// the contents page.
TEST(HelpPages, EveryContextTheProgramUsesHasAPage) {
  const int contexts[] = {911,   1009, 1015,  1016,  1019,  1020,  1021, 1022,
                          1025,  1029, 1030,  1031,  3501,  3502,  3503, 10000,
                          21071, 2008, 40004, 40005, 50001, 50002, 50003};
  for (int context : contexts) {
    QString page = app::HelpPage(context);
    EXPECT_TRUE(page.contains("<h2>")) << context;
    if (context != 1009) {
      // The closing quote in the pattern makes it exact: help:1015" does not match inside
      // help:10150".
      EXPECT_TRUE(app::HelpPage(1009).contains(QString("help:%1\"").arg(context))) << context;
    }
  }
  // An unknown context gives an empty page, which is what makes ShowHelp fall back to the
  // contents.
  EXPECT_TRUE(app::HelpPage(4242).isEmpty());
}

TEST(AppServices, InstallTheQtVersionsForTheirLifetime) {
  {
    // The services are installed only while this object lives. After the block closes, help is
    // gone and the message service is no longer the Qt one.
    app::TAppServices services;
    EXPECT_NE(dynamic_cast<TQtMessageService *>(&MessageService()), nullptr);
    ASSERT_NE(HelpService(), nullptr);
    EXPECT_NE(SoundService(), nullptr);
    EXPECT_NE(UrlService(), nullptr);
    EXPECT_NE(app::TQtPrinterService::Installed(), nullptr);
    // The free function reaches the installed help service, whose ShownContext then reports the
    // context.
    ShowHelpContext(1016);
    auto *help = dynamic_cast<TQtHelpService *>(HelpService());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->ShownContext(), 1016);
  }
  EXPECT_EQ(HelpService(), nullptr);
  EXPECT_EQ(dynamic_cast<TQtMessageService *>(&MessageService()), nullptr);
}
