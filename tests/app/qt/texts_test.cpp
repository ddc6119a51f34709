// What the user reads: the string tables and every window's texts (captions,
// labels, buttons, hints, menus, lists) hold no typo from the list below, spell
// the product's name one way and name no Windows system; the error box points
// at a button it shows; the build date is the real one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextEdit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>

#include "app/qt/get_default_printer_form.h"
#include "app/qt/phone_book.h"
#include "app/settings.h"
#include "app_ui/about_box.h"
#include "app_ui/check_fax_class_form.h"
#include "app_ui/config_report_form.h"
#include "app_ui/fax_editor.h"
#include "app_ui/fax_viewer_form.h"
#include "app_ui/find_modem_form.h"
#include "app_ui/init_string_helper_form.h"
#include "app_ui/main_screen.h"
#include "app_ui/pre_print_form.h"
#include "app_ui/preferences_form.h"
#include "app_ui/preview_quick_fax_form.h"
#include "app_ui/quick_fax_form.h"
#include "app_ui/quick_setup_form.h"
#include "app_ui/quick_start.h"
#include "app_ui/quick_suggest_form.h"
#include "app_ui/send_fax_form.h"
#include "app_ui/show_error_form.h"
#include "app_ui/small_dialogs.h"
#include "app_ui/starting_fax_form.h"
#include "coverdesign/qt/object_dialogs.h"
#include "coverdesign/ui/cover_des_main_screen.h"
#include "coverdesign/ui/get_sender_info.h"
#include "coverdesign/ui/preview_covers.h"
#include "coverdesign/ui/save_template_as.h"
#include "faximage/qt/fax_printer_status_form.h"
#include "ntctl/controller.h"
#include "ntctl/ui/get_data_form.h"
#include "ntctl/ui/phone_picker.h"
#include "serial/qt/com_select_form.h"
#include "serial/string_resource.h"
#include "tests/app/support/offscreen_windows.h"
#include "tests/common/file_io.h"

namespace {

// What no text may hold, and why.
struct TBadWord {
  // This is a default ECMAScript std::regex, in which \b marks a word boundary.
  std::regex pattern;
  // Put into each finding so a failure says what rule the text breaks.
  const char *why;
};

// The function-local static builds the regexes once, on first use, and every later Check reuses
// them.
const std::vector<TBadWord> &BadWords() {
  // The doubled-word entry uses the backreference \1 with icase, so "the the" and "To to" both
  // match. The "recie" entry matches inside any word, whatever its case. The first three entries
  // flag system names, and the next two flag other spellings of the product's name.
  static const std::vector<TBadWord> words = {
      {std::regex(R"(\bWindows\b)"), "names Windows as the user's system"},
      {std::regex(R"(\bWin ?(95|98|NT|32)\b)"), "names Windows as the user's system"},
      {std::regex(R"(\bNT\b)"), "names Windows NT as the user's system"},
      {std::regex(R"(QuorvaFax|Quorvafax|Quorva Fax)"), "spells the product's name otherwise"},
      {std::regex(R"(QuorvaFAX[a-z])"), "runs the product's name into a word"},
      {std::regex(R"(recie)", std::regex::icase), "misspells receive"},
      {std::regex(R"(\bmay to be\b)"), "typo"},
      {std::regex(R"(\b(for|the|to|a|of|is) \1\b)", std::regex::icase), "doubled word"},
  };
  return words;
}

// Each bad word text holds, as "where: why: text".
void Check(const std::string &where, const QString &qtext, std::vector<std::string> &found) {
  // std::regex works on char strings, so the text is converted first.
  const std::string text = qtext.toStdString();
  // Every pattern is tried separately, so one text can give several findings.
  for (const TBadWord &bad : BadWords())
    if (std::regex_search(text, bad.pattern))
      found.push_back(where + ": " + bad.why + ": \"" + text + "\"");
}

// A caption as the title bar shows it: no blank at either end, none doubled.
void CheckCaption(const std::string &where, const QString &caption,
                  std::vector<std::string> &found) {
  // " Send Fax", "Send Fax " and "Send  Fax" are each reported. trimmed drops blanks at both ends,
  // and the second test catches a doubled blank inside.
  if (caption != caption.trimmed() || caption.contains("  "))
    found.push_back(where + ": stray blanks: \"" + caption.toStdString() + "\"");
}

// A label of several sentences ends its last one too.
void CheckSentences(const std::string &where, const QString &text,
                    std::vector<std::string> &found) {
  // ". " marks a text of more than one sentence. Its last character must then be one of . : ! ? ).
  // For example, "Pick a port. Then click OK" is reported, while "Pick a port. Then click OK (see
  // Help.)" passes on the closing parenthesis.
  const QString t = text.trimmed();
  if (t.contains(". ") && !t.isEmpty() && !QString(".:!?)").contains(t.back()))
    found.push_back(where + ": last sentence not ended: \"" + t.toStdString() + "\"");
}

// A text that sends the user to "the X button" names a button of its form as
// the button reads.
void CheckButtonNames(const std::string &where, const QString &text, const QWidget &form,
                      std::vector<std::string> &found) {
  // A button of the main window is named as such.
  static const QRegularExpression named(
      R"([Cc]lick (?:on )?(?:the )?([A-Z][\w ]*?) button(?! on the main))");
  // The capture lazily takes capitalised words up to " button", and the lookahead skips "button on
  // the main", which names a button of the main window. For example, "Click on the Technical Help
  // button." captures "Technical Help".
  for (auto m = named.globalMatch(text); m.hasNext();) {
    const QString button = m.next().captured(1);
    bool there = false;
    for (const QAbstractButton *b : form.findChildren<QAbstractButton *>())
      there = there ||
              QString(b->text()).remove('&').remove(QRegularExpression("[<>]")).trimmed() == button;
    if (!there)
      found.push_back(where + ": names no button of its form: \"" + button.toStdString() + "\"");
  }
}

// Every text a user can read on form and its menus.
std::vector<std::string> BadTexts(QWidget &form) {
  // Findings read "form/widget" with object names, so a failure points at the widget.
  std::vector<std::string> found;
  const std::string name = form.objectName().toStdString();
  auto at = [&](const QObject *o) { return name + "/" + o->objectName().toStdString(); };
  Check(name + " caption", form.windowTitle(), found);
  CheckCaption(name + " caption", form.windowTitle(), found);
  // findChildren searches every descendant, not only direct children.
  for (QWidget *w : form.findChildren<QWidget *>()) {
    Check(at(w) + " hint", w->toolTip(), found);
    Check(at(w) + " status tip", w->statusTip(), found);
    Check(at(w) + " help", w->whatsThis(), found);
    if (auto *l = qobject_cast<QLabel *>(w)) {
      Check(at(w), l->text(), found);
      // Only labels are checked for unfinished sentences and for button names.
      CheckSentences(at(w), l->text(), found);
      CheckButtonNames(at(w), l->text(), form, found);
    }
    if (auto *b = qobject_cast<QAbstractButton *>(w))
      Check(at(w), b->text(), found);
    if (auto *g = qobject_cast<QGroupBox *>(w))
      Check(at(w), g->title(), found);
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
      Check(at(w), e->text(), found);
      Check(at(w), e->placeholderText(), found);
    }
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
      Check(at(w), m->toPlainText(), found);
    // QPlainTextEdit is not a QTextEdit in Qt, so both casts are needed to read both kinds.
    if (auto *m = qobject_cast<QTextEdit *>(w))
      Check(at(w), m->toPlainText(), found);
    if (auto *c = qobject_cast<QComboBox *>(w))
      for (int i = 0; i < c->count(); ++i)
        Check(at(w), c->itemText(i), found);
    if (auto *list = qobject_cast<QListWidget *>(w))
      for (int i = 0; i < list->count(); ++i)
        Check(at(w), list->item(i)->text(), found);
    if (auto *t = qobject_cast<QTabBar *>(w))
      for (int i = 0; i < t->count(); ++i)
        Check(at(w), t->tabText(i), found);
    // Views without a model are skipped. For the others, every horizontal header text of the model
    // is read.
    if (auto *v = qobject_cast<QAbstractItemView *>(w); v && v->model())
      for (int i = 0; i < v->model()->columnCount(); ++i)
        Check(at(w), v->model()->headerData(i, Qt::Horizontal).toString(), found);
    if (auto *m = qobject_cast<QMenu *>(w))
      Check(at(w), m->title(), found);
  }
  // Actions are QObjects, not widgets, so the widget loop misses them. This recursive search also
  // finds the actions owned by child menus.
  for (QAction *a : form.findChildren<QAction *>()) {
    Check(at(a), a->text(), found);
    Check(at(a) + " hint", a->toolTip(), found);
    Check(at(a) + " status tip", a->statusTip(), found);
  }
  return found;
}

// Each form is built only by make, inside its own turn of the loop, and destroyed before the next
// one.
struct TForm {
  const char *name;
  std::function<std::unique_ptr<QWidget>()> make;
};

TEST(UserTexts, TheStringTablesHoldNoneOfTheBadWords) {
  struct Table {
    const char *name;
    serial::TQfxStringResource &table;
  } tables[] = {{"QFXSRMGR_STRINGS", serial::ReaderMessages()},
                {"QFX_ERROR_STRINGS_ENGLISH", serial::ErrorStrings()},
                {"QFX_FAX_STRINGS_ENGLISH", serial::FaxStrings()}};
  for (const Table &t : tables) {
    std::vector<std::string> found;
    std::uint32_t seen = 0;
    // Ids are tried in turn until all Count entries have been seen. For example, with entries at
    // ids 5, 9 and 40 the loop stops after 40. An entry above 65535 would leave seen short of
    // Count.
    for (std::uint32_t id = 0; id < 65536 && seen < t.table.Count(); ++id) {
      if (!t.table.FindEntry(id))
        continue;
      ++seen;
      Check(std::string(t.name) + " " + std::to_string(id),
            QString::fromStdString(t.table.Text(id)), found);
    }
    // This fails if any entry of the table lay beyond the ids scanned.
    EXPECT_EQ(seen, t.table.Count()) << t.name << ": every text looked at";
    for (const std::string &f : found)
      ADD_FAILURE() << f;
  }
}

TEST(UserTexts, EveryWindowHoldsNoneOfTheBadWords) {
  qvtest::TOffscreenWindows windows;
  ASSERT_TRUE(windows.phonesOpen);
  xbase::Table &phones = windows.phones;
  app::PhoneBookServices services = app::DefaultPhoneBookServices();
  // Any dialog a form would run returns 2 at once instead of blocking the test.
  services.runModal = [](QDialog &) { return 2; };
  const TForm forms[] = {
      {"main window", [] { return std::make_unique<app::TMainScreen>(); }},
      {"viewer", [] { return std::make_unique<app::TFaxViewer>(); }},
      {"print", [] { return std::make_unique<app::TPrePrintForm>(); }},
      {"phone book", [&] { return std::make_unique<app::TPhoneBook>(phones, services); }},
      {"phone book editor", [&] { return std::make_unique<app::TPhoneBookEditor>(services); }},
      {"send", [] { return std::make_unique<app::TSendFaxForm>(); }},
      {"error", [] { return std::make_unique<app::TShowErrorForm>(); }},
      {"receive notice", [] { return std::make_unique<app::TStartingFaxForm>(); }},
      {"select printer", [] { return std::make_unique<app::TGetDefaultPrinterForm>(); }},
      {"find modem", [] { return std::make_unique<app::TFindModemForm>(); }},
      {"check fax class", [] { return std::make_unique<app::TCheckFaxClassForm>(); }},
      {"init string helper", [] { return std::make_unique<app::TModemInitStringHelperForm>(); }},
      {"quick setup", [] { return std::make_unique<app::TQuickSetupForm>(); }},
      {"quick analysis", [] { return std::make_unique<app::TQuickSuggest>(); }},
      {"preferences", [] { return std::make_unique<app::TPreferences>(); }},
      {"about", [] { return std::make_unique<app::TSplashform>(); }},
      {"quick start", [] { return std::make_unique<app::TQuickStart>(); }},
      {"delete what", [] { return std::make_unique<app::TDeleteWhat>(); }},
      {"received notes", [] { return std::make_unique<app::TEditReceiveNotes>(); }},
      {"configuration", [] { return std::make_unique<app::TConfigurationInfo>(); }},
      {"fax editor", [&] { return std::make_unique<app::TFaxEditor>(phones); }},
      {"cover sheet", [&] { return std::make_unique<app::TCreateEditQuickFax>(phones); }},
      {"cover templates", [] { return std::make_unique<app::TPreviewQuickFaxForms>(); }},
      {"select port", [] { return std::make_unique<serial::TComSelectForm>(); }},
      {"print status",
       [] { return std::make_unique<faximage::TStandardFaxPrinterStatusDisplay>(); }},
      {"designer", [] { return std::make_unique<coverdesign::TCoverDesMainScreen>(); }},
      {"designer previews", [] { return std::make_unique<coverdesign::TPreviewCovers>(); }},
      {"designer save as", [] { return std::make_unique<coverdesign::TSaveTemplateAs>(); }},
      {"designer sender", [] { return std::make_unique<coverdesign::TGetSenderInfo>(); }},
      {"designer text", [] { return std::make_unique<coverdesign::TGetLabelText>(); }},
      {"designer symbol", [] { return std::make_unique<coverdesign::TGetSymbol>(); }},
      {"print to fax job", [&] { return std::make_unique<ntctl::TGetDataForm>(services); }},
      {"print to fax phone book", [&] { return std::make_unique<ntctl::TMainScreen>(services); }},
  };
  for (const TForm &f : forms) {
    SCOPED_TRACE(f.name);
    std::unique_ptr<QWidget> form = f.make();
    // With WA_DeleteOnClose off, a form that closes does not delete itself, so the unique_ptr
    // stays its only owner and deletes it exactly once.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    for (const std::string &bad : BadTexts(*form))
      ADD_FAILURE() << bad;
  }
  // The controller's about text is a constant shown on no form here, so it is checked on its own.
  for (const TBadWord &bad : BadWords())
    EXPECT_FALSE(std::regex_search(std::string(ntctl::kAboutText), bad.pattern))
        << bad.why << ": " << ntctl::kAboutText;
}

// The code of every message box the programs show, caption and text: each
// string in a call of the box functions, in every folder of the programs.
TEST(UserTexts, EveryMessageBoxHoldsNoneOfTheBadWords) {
  // The message box calls are read from the source tree, whose root must be given in
  // QV_SOURCE_DIR.
  const char *root = std::getenv("QV_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  // The \b before the alternatives stops a match inside a longer name, so AppMessageBox( counts
  // once, as AppMessageBox, and not also as MessageBox.
  static const std::regex call(
      R"(\b(AppMessageBox|MessageBox|InfoBox|AskYesNo|AskYesNoDefaultNo|AskYesNoCancel|)"
      R"(ShowError|ShowErrorContinue|ShowErrorDialog)\s*\()");
  // A double-quoted literal on one line with backslash escapes. Group 1 is its body without the
  // quotes.
  static const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
  int calls = 0;
  std::vector<std::string> found;
  for (const char *folder : {"app", "app_ui", "coverdesign", "faximage", "ntctl", "ntinst",
                             "platform", "printdriver", "printlink", "serial", "tools"}) {
    for (const auto &entry :
         std::filesystem::recursive_directory_iterator(std::string(root) + "/" + folder)) {
      if (entry.path().extension() != ".cpp")
        continue;
      const std::string code = qvtest::ReadFile(entry.path().string());
      for (auto m = std::sregex_iterator(code.begin(), code.end(), call);
           m != std::sregex_iterator(); ++m) {
        // The call's arguments: up to the parenthesis that closes it.
        std::size_t at = std::size_t(m->position() + m->length()), depth = 1;
        const std::size_t start = at;
        for (bool quoted = false; at < code.size() && depth > 0; ++at) {
          if (code[at] == '\\' && quoted)
            ++at;
          else if (code[at] == '"')
            quoted = !quoted;
          else if (!quoted)
            depth += code[at] == '(' ? 1 : code[at] == ')' ? -1 : 0;
        }
        ++calls;
        // The arguments run up to and include the closing parenthesis.
        const std::string arguments = code.substr(start, at - start);
        const std::string where =
            entry.path().lexically_relative(root).string() + " " + (*m)[1].str() + "()";
        // Each literal in the arguments is checked on its own. Variables and expressions between
        // literals are not read.
        for (auto l = std::sregex_iterator(arguments.begin(), arguments.end(), literal);
             l != std::sregex_iterator(); ++l)
          Check(where, QString::fromStdString((*l)[1].str()), found);
      }
    }
  }
  // More than 50 calls must be found, so a call pattern or folder list that silently matches
  // nothing fails the test.
  EXPECT_GT(calls, 50) << "the boxes were found";
  for (const std::string &f : found)
    ADD_FAILURE() << f;
}

// The error box sends the user to a button by its caption: that button is there.
TEST(UserTexts, TheErrorBoxNamesTheButtonItShows) {
  app::TShowErrorForm form;
  // The button's caption is read from the form itself, so the label is checked against what the
  // user actually sees.
  const QString button = form.BitBtn2->text();
  EXPECT_EQ(button, "Technical Help");
  EXPECT_TRUE(form.Label1->text().contains("click the " + button + " button"))
      << form.Label1->text().toStdString();
}

// The configuration report shows the day the program was built, not a fixed one.
TEST(UserTexts, TheBuildDateIsTheRealOne) {
  using namespace std::chrono;
  // The build date is taken as a day count on the system clock so it can be compared with today.
  const sys_days built{app::ProgramBuildDate()};
  const sys_days today = floor<days>(system_clock::now());
  // The build date may be at most one day past today's UTC date and at most 366 days before it.
  // Anything outside that window fails.
  EXPECT_LE(built, today + days(1));
  EXPECT_GE(built, today - days(366)) << "built more than a year before the test runs";
}

} // namespace
