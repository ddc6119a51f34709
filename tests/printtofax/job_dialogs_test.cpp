// The controller's job dialog and phone picker: their controls, accepting and
// cancelling, an empty phone book and one that cannot be opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "app/fax_tables.h"
#include "app/qt/enter_edit.h"
#include "ntctl/ui/get_data_form.h"
#include "ntctl/ui/phone_picker.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "tests/common/test_dirs.h"

using namespace ntctl;
namespace fs = std::filesystem;

namespace {

class DialogsTest : public testing::Test {
protected:
  void SetUp() override {
    // Each SetUp bumps the shared counter, so every test gets an app folder name (app1/, app2/, …)
    // that no earlier test in this run used, and phone books written by one test are not seen by
    // the next.
    std::string app = qvtest::ScratchDir() + "app" + std::to_string(++counter_) + "/";
    fs::create_directories(app);
    // The last argument 1 replaces any QV_APPDIR left by an earlier test.
    setenv("QV_APPDIR", app.c_str(), 1);
    // Every yes/no question is recorded as "caption|text" and answered yes, so a Delete in the
    // picker goes through without a real prompt.
    services_.askYesNoDefaultNo = [this](const QString &text, const QString &caption) {
      questions_.push_back((caption + "|" + text).toStdString());
      return true;
    };
    services_.beep = [this] { ++beeps_; };
    services_.help = [this](int context) { help_.push_back(context); };
    services_.showError = [this](const QString &m) { errors_.push_back(m.toStdString()); };
    // runModal looks up onModal_ each time it is called, so a test can reassign onModal_ between
    // clicks to script the next modal dialog instead of entering a real modal loop.
    services_.runModal = [this](QDialog &dialog) { return onModal_(dialog); };
  }

  // Opens the phone table through OpenPhoneDBF, then appends and posts one row per record, and
  // closes it so that dialogs opened afterwards read the rows from disk. A failed open ends only
  // this helper, through ASSERT_TRUE.
  void AddEntries(const std::vector<app::TPhoneBookRecord> &rows) {
    xbase::Environment env;
    xbase::Table table(env);
    ASSERT_TRUE(app::OpenPhoneDBF(table, false));
    for (const auto &r : rows) {
      table.Append();
      app::WritePhoneBookRecord(table, r);
      table.Post();
    }
    table.Close();
  }

  // The job dialog as the user typed it before pressing Phone Book.
  static void FillIn(TGetDataForm &form) {
    form.Phone->setText("1");
    form.Recipient->setText("2");
    // Subject is filled too so the tests can check that picking from the phone book never touches
    // it.
    form.Subject->setText("Budget");
  }

  // Saves what the user sees when QV_FORM_SHOTS names a folder.
  static void Shot(QWidget &w, const char *name) {
    if (const char *dir = std::getenv("QV_FORM_SHOTS"))
      w.grab().save(QString(dir) + "/" + name + ".png");
  }

  // One counter shared by every test of the fixture; inline static needs no separate definition.
  static inline int counter_ = 0;
  app::PhoneBookServices services_;
  // An unscripted modal returns 2, the same result the job dialog reports after Escape in the
  // first test.
  std::function<int(QDialog &)> onModal_ = [](QDialog &) { return 2; };
  std::vector<std::string> questions_;
  std::vector<std::string> errors_;
  std::vector<int> help_;
  int beeps_ = 0;
  platform::TScriptedMessageService messages_;
  // Declared after messages_, so the scope is built after the service it installs and destroyed
  // before it.
  platform::TMessageServiceScope scope_{messages_};
};

TEST_F(DialogsTest, TheJobDialogHasItsControlsWhereTheyBelong) {
  TGetDataForm form(services_);
  EXPECT_EQ(form.windowTitle(), "QuorvaFAX Print To Fax");
  EXPECT_EQ(form.size(), QSize(251, 227));
  struct Case {
    QWidget *widget;
    const char *name;
    QRect geometry;
    const char *caption;
  } cases[] = {
      {form.Label1, "Label1", {14, 28, 70, 14}, "Phone Number"},
      {form.Phone, "Phone", {14, 43, 222, 22}, ""},
      {form.Label2, "Label2", {14, 73, 44, 14}, "Recipient"},
      {form.Recipient, "Recipient", {14, 88, 222, 22}, ""},
      {form.Label3, "Label3", {14, 117, 36, 14}, "Subject"},
      {form.Subject, "Subject", {14, 132, 222, 22}, ""},
      {form.Button1, "Button1", {15, 177, 89, 33}, "Ok"},
      {form.Button2, "Button2", {161, 18, 74, 21}, "&Phone Book"},
      {form.Button3, "Button3", {148, 177, 89, 33}, "Cancel"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.widget->objectName(), c.name);
    // Labels are checked by position and by a width at least the larger of the design width and
    // the text's size hint. For example, Label1 is designed 70 wide; if its text needs 76, the
    // label must be at least 76 wide. Other widgets must match the geometry exactly.
    if (auto *label = qobject_cast<QLabel *>(c.widget)) {
      EXPECT_EQ(label->text(), c.caption);
      // Sized to their text, never clipped.
      EXPECT_EQ(label->pos(), c.geometry.topLeft()) << c.name;
      EXPECT_GE(label->width(), std::max(c.geometry.width(), label->sizeHint().width()));
    } else {
      EXPECT_EQ(c.widget->geometry(), c.geometry) << c.name;
    }
    // Only buttons compare their caption; the line edits' empty captions are never checked.
    if (auto *button = qobject_cast<QPushButton *>(c.widget)) {
      EXPECT_EQ(button->text(), c.caption);
    }
  }
  EXPECT_TRUE(form.Button1->isDefault());
  form.show();
  form.activateWindow();
  // Lets the show and activation events arrive before focusWidget is read.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), form.Phone);
  // Six Tabs from Phone visit every control and wrap back to Phone. Phone Book comes after Ok,
  // even though it sits at the top of the form.
  std::vector<QWidget *> order{form.Recipient, form.Subject, form.Button1,
                               form.Button2,   form.Button3, form.Phone};
  for (QWidget *next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  Shot(form, "job_dialog");
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(form.result(), 2);
}

TEST_F(DialogsTest, AcceptTakesNameAndNumberAndCancelChangesNothing) {
  AddEntries({{"Zed", "999"}, {"Bob", "555 1234"}});
  TGetDataForm form(services_);
  FillIn(form);
  onModal_ = [](QDialog &dialog) {
    // A reference dynamic_cast throws std::bad_cast if the modal is not the picker, which fails
    // the test.
    auto &picker = dynamic_cast<TMainScreen &>(dialog);
    EXPECT_TRUE(picker.SelectMode);
    picker.Cancelbutton->click();
    // Returning the picker's own result lets the form react to whichever button was clicked.
    return picker.result();
  };
  form.Button2->click();
  EXPECT_EQ(form.Phone->text(), "1");
  EXPECT_EQ(form.Recipient->text(), "2");

  onModal_ = [](QDialog &dialog) {
    auto &picker = dynamic_cast<TMainScreen &>(dialog);
    EXPECT_EQ(picker.PhoneTable.QueryRecCount(), 2);
    // Zed was appended before Bob, so landing on Bob shows the rows follow name order, not
    // insertion order.
    picker.PhoneTable.First(); // NAME order: Bob
    picker.OKButton->click();
    return picker.result();
  };
  form.Button2->click();
  EXPECT_EQ(form.Phone->text(), "555 1234");
  EXPECT_EQ(form.Recipient->text(), "Bob");
  EXPECT_EQ(form.Subject->text(), "Budget");
}

TEST_F(DialogsTest, ThePickerHasItsButtonsAndBeepsOnAnEmptyBook) {
  TMainScreen picker(services_);
  // The rest of the test reads PhoneTable, so it must have opened.
  ASSERT_TRUE(picker.Opened());
  EXPECT_EQ(picker.windowTitle(), "QuorvaFAX Printer Driver - Select Phone Number");
  EXPECT_EQ(picker.size(), QSize(434, 402));
  struct Case {
    QPushButton *button;
    const char *caption;
    int left;
  } cases[] = {{picker.Addbutton, "&New", 6},         {picker.Modifybutton, "&Edit", 70},
               {picker.Deletebutton, "&Delete", 133}, {picker.Helpbutton, "&Help", 205},
               {picker.OKButton, "&Accept", 277},     {picker.Cancelbutton, "Cance&l", 345}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.button->text(), c.caption);
    // All six buttons share one row (top 3, 57 by 41); only their left edges differ.
    EXPECT_EQ(c.button->geometry(), QRect(c.left, 3, 57, 41)) << c.caption;
    EXPECT_FALSE(c.button->toolTip().isEmpty());
  }
  EXPECT_EQ(picker.Cancelbutton->toolTip(),
            "Cancel - do not use any of these phone book entries\nfor the current fax");
  // At open every button is enabled, also on an empty book: Edit and Delete
  // beep, clicked as the user clicks them.
  picker.show();
  QApplication::processEvents();
  for (QPushButton *b : {picker.Modifybutton, picker.Deletebutton, picker.OKButton})
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  QTest::mouseClick(picker.Modifybutton, Qt::LeftButton);
  QTest::mouseClick(picker.Deletebutton, Qt::LeftButton);
  // Edit and Delete each beep once on an empty book, and Delete asks nothing because there is no
  // entry.
  EXPECT_EQ(beeps_, 2);
  EXPECT_TRUE(questions_.empty());
  QTest::mouseClick(picker.Helpbutton, Qt::LeftButton);
  // Help hands its context number to the help service exactly once.
  EXPECT_EQ(help_, std::vector<int>{1019});

  // New adds a row and enables Edit, Delete and Accept; deleting it disables them again.
  onModal_ = [](QDialog &dialog) {
    auto &editor = dynamic_cast<app::TPhoneBookEditor &>(dialog);
    editor.Name->setText("Ann");
    editor.Number->setText("555 0000");
    return 1;
  };
  picker.Addbutton->click();
  EXPECT_EQ(picker.PhoneTable.QueryRecCount(), 1);
  EXPECT_TRUE(picker.Modifybutton->isEnabled());
  EXPECT_TRUE(picker.Deletebutton->isEnabled());
  EXPECT_TRUE(picker.OKButton->isEnabled());
  Shot(picker, "phone_picker");
  picker.Deletebutton->click();
  ASSERT_EQ(questions_.size(), 1u);
  // The recorded question is caption, "|", then the text, which ends with "\r" and the entry's
  // name.
  EXPECT_EQ(questions_[0], "Delete|Delete the current phone book entry?:\rAnn");
  // The yes answer from SetUp lets the delete remove the only row, which disables Edit, Delete and
  // Accept again.
  EXPECT_EQ(picker.PhoneTable.QueryRecCount(), 0);
  EXPECT_FALSE(picker.Modifybutton->isEnabled());
  EXPECT_FALSE(picker.Deletebutton->isEnabled());
  EXPECT_FALSE(picker.OKButton->isEnabled());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(DialogsTest, AcceptOnAnEmptyBookEmptiesPhoneAndRecipientButNotSubject) {
  TGetDataForm form(services_);
  FillIn(form);
  onModal_ = [](QDialog &dialog) {
    auto &picker = dynamic_cast<TMainScreen &>(dialog);
    picker.show();
    QApplication::processEvents();
    // A real mouse click on the shown picker goes through normal event delivery, the same way as a
    // user's click.
    QTest::mouseClick(picker.OKButton, Qt::LeftButton);
    return picker.result();
  };
  form.Button2->click();
  EXPECT_EQ(form.Phone->text(), "");
  EXPECT_EQ(form.Recipient->text(), "");
  EXPECT_EQ(form.Subject->text(), "Budget");
}

TEST_F(DialogsTest, APhoneBookThatCannotBeOpenedLeavesTheFields) {
  // A directory stands where the phone book file goes, so the table can be neither opened nor
  // created. The picker's modal must never run, one message box is shown, and both fields keep
  // their text.
  fs::create_directories(platform::GetAppDir() + "QVPB.DBF");
  TGetDataForm form(services_);
  form.Phone->setText("1");
  form.Recipient->setText("2");
  bool ran = false;
  onModal_ = [&](QDialog &) {
    ran = true;
    return 1;
  };
  form.Button2->click();
  EXPECT_FALSE(ran);
  ASSERT_EQ(messages_.Boxes().size(), 1u);
  EXPECT_EQ(messages_.Boxes()[0].Text, "Unable to open or create QVPB.DBF");
  EXPECT_EQ(form.Phone->text(), "1");
  EXPECT_EQ(form.Recipient->text(), "2");
}

} // namespace
