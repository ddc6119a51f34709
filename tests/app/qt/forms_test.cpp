// Every form built so far, offscreen, as the program shows it: each uses the font it
// should, and no label, button or check box text is wider or taller than its place.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/qt/get_default_printer_form.h"
#include "app/qt/phone_book.h"
#include "app_ui/check_fax_class_form.h"
#include "app_ui/find_modem_form.h"
#include "app_ui/init_string_helper_form.h"
#include "app_ui/main_screen.h"
#include "app_ui/quick_setup_form.h"
#include "app_ui/quick_suggest_form.h"
#include "app_ui/starting_fax_form.h"
#include "platform/qt/qt_application.h"
#include "serial/qt/com_select_form.h"
#include "tests/app/support/offscreen_windows.h"
#include "tests/common/test_dirs.h"
#include <QStackedWidget>

namespace {

QString Shown(QString text) {
  // "&&" shows one ampersand, a single '&' marks the mnemonic and is not drawn.
  text.replace("&&", "\x01");
  text.remove('&');
  text.replace("\x01", "&");
  return text;
}

// The part of w's rectangle that its parents leave visible, in w's coordinates.
QRect VisiblePart(QWidget *w, QWidget &form) {
  QRect r = w->rect();
  for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
    r &= QRect(w->mapFrom(p, QPoint(0, 0)), p->size());
    if (p == &form)
      break;
  }
  return r;
}

// Names every visible text widget of form whose text does not fit its rectangle.
std::vector<std::string> ClippedTexts(QWidget &form) {
  std::vector<std::string> clipped;
  auto check = [&](QWidget *w, const QString &text, QRect room, bool wrap) {
    if (!w->isVisibleTo(&form) || text.isEmpty())
      return;
    // What the parents cut off is clipped too.
    QRect visible = VisiblePart(w, form);
    room &= visible;
    QFontMetrics fm = w->fontMetrics();
    int width = 0, height = 0;
    if (wrap) {
      width = 0;
      height = w->heightForWidth(w->width());
      room = visible;
    } else {
      for (const QString &line : text.split('\n'))
        width = std::max(width, fm.horizontalAdvance(line));
      height = fm.height() * int(text.count('\n') + 1);
    }
    if (width > room.width() || height > room.height())
      clipped.push_back(form.objectName().toStdString() + "/" + w->objectName().toStdString() +
                        " \"" + text.toStdString() + "\": needs " + std::to_string(width) + "x" +
                        std::to_string(height) + ", has " + std::to_string(room.width()) + "x" +
                        std::to_string(room.height()));
  };
  for (QLabel *l : form.findChildren<QLabel *>())
    if (l->pixmap().isNull())
      check(l, Shown(l->text()), l->contentsRect(), l->wordWrap());
  for (QAbstractButton *b : form.findChildren<QAbstractButton *>()) {
    if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
      // The indicator and its gap come first.
      QSize need = b->sizeHint();
      QRect visible = VisiblePart(b, form);
      if (b->isVisibleTo(&form) &&
          (need.width() > visible.width() || need.height() > visible.height()))
        clipped.push_back(form.objectName().toStdString() + "/" + b->objectName().toStdString() +
                          " \"" + b->text().toStdString() + "\"");
      continue;
    }
    // A push button's frame takes a few pixels on each side.
    check(b, Shown(b->text()), b->rect().adjusted(3, 2, -3, -2), false);
  }
  return clipped;
}

struct FormCase {
  const char *name;
  std::function<std::unique_ptr<QWidget>()> make;
  const char *family; // the font the form's texts use
  double points;      // or, when 0, pixels
  int pixels;
};

TEST(Forms, TextsFitAndFontsAreTheFormsOwn) {
  qvtest::TOffscreenWindows windows;
  ASSERT_TRUE(windows.phonesOpen);
  xbase::Table &phones = windows.phones;
  app::PhoneBookServices services;
  services.runModal = [](QDialog &) { return 2; };
  services.beep = [] {};
  services.help = [](int) {};
  services.showError = [](const QString &) {};
  services.askYesNoDefaultNo = [](const QString &, const QString &) { return false; };
  const FormCase cases[] = {
      {"main window", [] { return std::make_unique<app::TMainScreen>(); }, "Arial", 8, 0},
      {"phone book", [&] { return std::make_unique<app::TPhoneBook>(phones, services); }, "Arial",
       8, 0},
      {"phone book editor", [&] { return std::make_unique<app::TPhoneBookEditor>(services); },
       "Arial", 8, 0},
      {"select port", [] { return std::make_unique<serial::TComSelectForm>(); }, "MS Sans Serif", 0,
       11},
      {"select printer", [] { return std::make_unique<app::TGetDefaultPrinterForm>(); }, "Arial", 8,
       0},
      {"receive notice", [] { return std::make_unique<app::TStartingFaxForm>(); }, "Arial", 8, 0},
      {"find modem", [] { return std::make_unique<app::TFindModemForm>(); }, "Arial", 0, 11},
      {"check fax class", [] { return std::make_unique<app::TCheckFaxClassForm>(); }, "Arial", 0,
       11},
      {"init string helper", [] { return std::make_unique<app::TModemInitStringHelperForm>(); },
       "Arial", 0, 11},
      {"quick setup", [] { return std::make_unique<app::TQuickSetupForm>(); }, "Arial", 0, 11},
  };
  for (const FormCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> form = c.make();
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    QTest::qWait(10);
    EXPECT_EQ(form->font().family(), c.family);
    if (c.points > 0)
      EXPECT_EQ(form->font().pointSizeF(), c.points);
    else
      EXPECT_EQ(form->font().pixelSize(), c.pixels);
    for (const std::string &clip : ClippedTexts(*form))
      ADD_FAILURE() << clip;
    if (const char *dir = std::getenv("QV_FORM_SHOTS"))
      form->grab().save(QString(dir) + "/" + c.name + ".png");
    form->hide();
  }
  // Every page of the configuration analysis, its hidden parts shown.
  app::TQuickSuggest suggest;
  suggest.show();
  for (int page = 0; page < app::kQuickSuggestPages; ++page) {
    SCOPED_TRACE(page);
    suggest.Notebook1->setCurrentIndex(page);
    suggest.NoProblems->show();
    suggest.ProblemSolverButton->show();
    QTest::qWait(10);
    for (const std::string &clip : ClippedTexts(suggest))
      ADD_FAILURE() << clip;
    if (const char *dir = std::getenv("QV_FORM_SHOTS"))
      suggest.grab().save(QString(dir) + QString("/quick analysis page %1.png").arg(page));
  }
  // The last page as Next reaches it with no change chosen: its own text.
  app::TQuickSuggest walked;
  walked.show();
  while (walked.Nextbutton->isEnabled())
    walked.Nextbutton->click();
  QTest::qWait(10);
  EXPECT_TRUE(walked.Conclusion->isVisible());
  EXPECT_FALSE(walked.Finishbutton->isEnabled());
  for (const std::string &clip : ClippedTexts(walked))
    ADD_FAILURE() << clip;
  if (const char *dir = std::getenv("QV_FORM_SHOTS"))
    walked.grab().save(QString(dir) + "/quick analysis last page, nothing chosen.png");
}

} // namespace

// The program's own application object, so the forms get the program's fonts.
int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  qvtest::PrepareTestDirs();
  qvtest::FreshFoldersForEachTest();
  platform::TQvApplication app(argc, argv);
  int rc = RUN_ALL_TESTS();
  if (rc == 0)
    qvtest::RemoveTestDirs();
  return rc;
}
