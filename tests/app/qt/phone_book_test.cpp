// The phone book dialogs: an empty book, adding, editing, deleting and
// accepting, and the numbers and field lengths the editor takes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <filesystem>

#include "app/fax_tables.h"
#include "app/qt/enter_edit.h"
#include "app/qt/phone_book.h"
#include "platform/folders.h"

using namespace app;

namespace {

// Each test starts from the opened phone table, with every dialog service replaced by a lambda
// that records what the book asked for instead of showing anything; the fixture's fields are that
// record and the scripted answers.
class PhoneBookTest : public testing::Test {
protected:
  void SetUp() override {
    // If the table cannot be opened the test stops here, before any dialog touches it.
    ASSERT_TRUE(OpenPhoneDBF(table_, false));
    services_.beep = [this] { ++beeps_; };
    // Caption and text are joined with "|" so a single string comparison can check both; the reply
    // is whatever answer_ holds at the time.
    services_.askYesNoDefaultNo = [this](const QString &text, const QString &caption) {
      questions_.push_back(caption + "|" + text);
      return answer_;
    };
    services_.help = [this](int context) { helps_.push_back(context); };
    // Stands in for the user: notes the name the editor was filled with, overwrites both fields
    // with the scripted values and closes with editorResult_. The dynamic_cast throws
    // std::bad_cast if any other dialog is run modally.
    services_.runModal = [this](QDialog &dialog) {
      auto &editor = dynamic_cast<TPhoneBookEditor &>(dialog);
      shownName_ = editor.Name->text();
      editor.Name->setText(nextName_);
      editor.Number->setText(nextNumber_);
      return editorResult_;
    };
    services_.showError = [this](const QString &m) { errors_.push_back(m); };
  }

  // Scripts one accepted editor session (result 1) with the given name and number, then runs Add
  // through it.
  void Add(const QString &name, const QString &number, TPhoneBook &book) {
    nextName_ = name;
    nextNumber_ = number;
    editorResult_ = 1;
    book.AddbuttonClick();
  }

  // The table is built on this environment, so the environment is declared first and outlives it.
  xbase::Environment env_;
  xbase::Table table_{env_};
  PhoneBookServices services_;
  int beeps_ = 0;
  // Reply given to the delete question; false keeps the row.
  bool answer_ = false;
  int editorResult_ = 1;
  QString nextName_, nextNumber_, shownName_;
  std::vector<QString> questions_, errors_;
  std::vector<int> helps_;
};

// An empty book in select mode: Close is hidden, OK is the default button, and only Add is
// enabled.
TEST_F(PhoneBookTest, EmptyBookDisablesAndBeeps) {
  TPhoneBook book(table_, services_);
  book.SetSelectMode();
  book.show();
  EXPECT_EQ(book.windowTitle(), "Phone Book Browser");
  EXPECT_FALSE(book.Closebutton->isVisible());
  EXPECT_TRUE(book.OKButton->isVisible());
  EXPECT_TRUE(book.OKButton->isDefault());
  for (QPushButton *b : {book.Modifybutton, book.Deletebutton, book.OKButton})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_TRUE(book.Addbutton->isEnabled());
  // The handlers are called directly, bypassing the disabled buttons; each one beeps instead of
  // acting, so three beeps, no delete question and no accepted result.
  book.ModifybuttonClick();
  book.DeletebuttonClick();
  book.OKButtonClick();
  EXPECT_EQ(beeps_, 3);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(book.result(), 0);
  book.HelpbuttonClick();
  // Help passes the book's context number, 1019, and nothing else.
  EXPECT_EQ(helps_, std::vector<int>{1019});
}

TEST_F(PhoneBookTest, NewEditDeleteAndAccept) {
  TPhoneBook book(table_, services_);
  book.SetSelectMode();
  book.show();
  Add("Zed Fax", "555-9", book);
  Add("Ann O'Neil", "555-1", book);
  // Result 2 is not an accept, so the scripted name is dropped and the grid keeps two rows.
  nextName_ = "Not kept";
  editorResult_ = 2;
  book.AddbuttonClick();
  EXPECT_EQ(shownName_, "") << "New starts empty";
  ASSERT_EQ(book.PhoneGrid->model()->rowCount(), 2);
  // Zed was added first but Ann comes first, so rows follow NAME rather than insertion order.
  EXPECT_EQ(book.PhoneGrid->model()->data(book.PhoneGrid->model()->index(0, 0)).toString(),
            "Ann O'Neil")
      << "in NAME order";
  EXPECT_EQ(book.PhoneGrid->model()->headerData(1, Qt::Horizontal).toString(), "Fax #");
  EXPECT_TRUE(book.Modifybutton->isEnabled());
  EXPECT_TRUE(book.OKButton->isEnabled());

  // Edit fills the editor from the current row.
  book.PhoneGrid->setCurrentIndex(book.PhoneGrid->model()->index(1, 0));
  nextName_ = "Zed Fax";
  nextNumber_ = "555-99";
  editorResult_ = 1;
  book.ModifybuttonClick();
  EXPECT_EQ(shownName_, "Zed Fax");
  // Same name with a new number still leaves two records, so Modify rewrites the current row
  // instead of adding one.
  EXPECT_EQ(table_.RecCount(), 2);

  answer_ = false;
  book.PhoneGrid->setCurrentIndex(book.PhoneGrid->model()->index(0, 0));
  book.DeletebuttonClick();
  ASSERT_EQ(questions_.size(), 1u);
  // The question puts the row's name after the text, separated by a carriage return.
  EXPECT_EQ(questions_[0], "Delete|Delete the current phone book entry?:\rAnn O'Neil");
  EXPECT_EQ(book.PhoneGrid->model()->rowCount(), 2);

  answer_ = true;
  book.DeletebuttonClick();
  EXPECT_EQ(book.PhoneGrid->model()->rowCount(), 1) << "a deleted row leaves the grid";

  book.PhoneGrid->setCurrentIndex(book.PhoneGrid->model()->index(0, 0));
  // The one remaining row is Zed with its edited number; OK copies both into SelectedName and
  // SelectedPhone and closes with 1.
  book.OKButtonClick();
  EXPECT_EQ(book.result(), 1);
  EXPECT_EQ(book.SelectedName, "Zed Fax");
  EXPECT_EQ(book.SelectedPhone, "555-99");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PhoneBookTest, EnterMovesFocusAndDoesNotAccept) {
  TPhoneBookEditor editor(services_);
  EXPECT_EQ(editor.windowTitle(), "Phone Book Editor");
  EXPECT_EQ(editor.Name->maxLength(), 35);
  EXPECT_EQ(editor.Number->maxLength(), 25);
  EXPECT_TRUE(editor.AcceptButton->isDefault());
  editor.show();
  QApplication::setActiveWindow(&editor);
  editor.Name->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(editor.Name->hasFocus());
  // Return in the name only moves focus; the dialog stays open with result 0, even though Accept
  // is the default button.
  QTest::keyClick(editor.Name, Qt::Key_Return);
  EXPECT_TRUE(editor.Number->hasFocus());
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.result(), 0);
  QTest::keyClicks(editor.Number, "123");
  EXPECT_EQ(editor.Number->text(), "123");
  editor.HelpButton->click();
  EXPECT_EQ(helps_, std::vector<int>{1020});
  editor.AcceptButton->click();
  // Accept closes with 1 even though the name is blank; only the number is checked.
  EXPECT_EQ(editor.result(), 1);
}

// Enter in the number, the last field, is the user's "done": it accepts like
// "&Accept", with its checks, keys sent to the window as the window system does.
TEST_F(PhoneBookTest, EnterInTheNumberAccepts) {
  std::vector<QString> infos;
  services_.info = [&](const QString &text) { infos.push_back(text); };
  TPhoneBookEditor editor(services_);
  editor.show();
  QApplication::setActiveWindow(&editor);
  editor.Name->setFocus();
  QApplication::processEvents();
  // Keys go to the QWindow, so Qt routes them to the focused widget just as it does for real
  // input, rather than being delivered to a chosen widget.
  QWindow *window = editor.windowHandle();
  auto type = [window](const char *text) {
    for (; *text; ++text)
      QTest::keyClick(window, *text);
  };
  type("Ann");
  QTest::keyClick(window, Qt::Key_Return);
  ASSERT_TRUE(editor.Number->hasFocus());
  // Keypad Enter in a blank number is refused with an info message and leaves the editor open.
  QTest::keyClick(window, Qt::Key_Enter);
  EXPECT_EQ(infos, std::vector<QString>{"Phone number is blank"});
  EXPECT_EQ(editor.result(), 0);
  type("555 0100");
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(editor.result(), 1);
  EXPECT_EQ(editor.Name->text(), "Ann");
  EXPECT_EQ(editor.Number->text(), "555 0100");
}

// "&Accept" saves only a number that Send would dial: the others keep the editor
// open with Send's own message, and the row is not written.
TEST_F(PhoneBookTest, AcceptRefusesNumbersThatSendRefuses) {
  // Each number is typed into a real editor; refusal is the exact message expected, and nullptr
  // means the row must be saved.
  struct Case {
    const char *number;
    const char *refusal; // nullptr: saved
  } cases[] = {
      {"555-1234", nullptr},
      {"+49 (30) 1234-5", nullptr},
      {"9,,555*12#", nullptr},
      {"   ", "Phone number is blank"},
      {"555;ATZ", "Phone number cannot be dialled"},
      {"call 555", "Phone number cannot be dialled"},
      {"555\"12", "Phone number cannot be dialled"},
  };
  std::vector<QString> infos;
  services_.info = [&](const QString &text) { infos.push_back(text); };
  services_.runModal = [&](QDialog &dialog) {
    auto &editor = dynamic_cast<TPhoneBookEditor &>(dialog);
    editor.show();
    QTest::keyClicks(editor.Name, "Ann");
    QTest::keyClicks(editor.Number, nextNumber_);
    QTest::mouseClick(editor.AcceptButton, Qt::LeftButton);
    if (editor.isVisible()) // refused: the user gives up
      QTest::mouseClick(editor.CancelButton, Qt::LeftButton);
    return editor.result();
  };
  TPhoneBook book(table_, services_);
  book.show();
  // rows counts the numbers that should have been saved; after every case the record count must
  // equal it, so a refused number writes nothing.
  int rows = 0;
  for (const Case &c : cases) {
    infos.clear();
    nextNumber_ = c.number;
    book.AddbuttonClick();
    if (c.refusal) {
      EXPECT_EQ(infos, std::vector<QString>{c.refusal}) << c.number;
    } else {
      EXPECT_TRUE(infos.empty()) << c.number;
      ++rows;
    }
    EXPECT_EQ(table_.QueryRecCount(), rows) << c.number;
  }
}

// Types text as key presses (QTest's own key clicks take ASCII only).
void Type(QWidget *widget, const QString &text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

// The fields hold bytes: the editor takes only whole characters that fit, so what
// the user confirmed is what the table keeps.
TEST_F(PhoneBookTest, EditorTakesOnlyWhatTheFieldsHold) {
  TPhoneBookEditor editor(services_);
  editor.show();
  editor.Name->setFocus();
  // "Zürich Müller " is 16 bytes in UTF-8, as each ü takes 2; the 35-byte name leaves 19, so 9
  // more ü fit (18 bytes) and the rest are dropped, leaving 34 bytes.
  Type(editor.Name, QString::fromUtf8("Zürich Müller ") + QString(30, QChar(0xFC)));
  QString typed = editor.Name->text();
  EXPECT_LE(typed.toUtf8().size(), 35);
  EXPECT_EQ(typed, QString::fromUtf8("Zürich Müller ") + QString(9, QChar(0xFC)));
  QTest::keyClicks(editor.Name, "x");
  // The one byte left takes "x", making exactly 35; "y" is then rejected whole.
  EXPECT_EQ(editor.Name->text(), typed + "x") << "one byte still fits";
  QTest::keyClicks(editor.Name, "y");
  EXPECT_EQ(editor.Name->text(), typed + "x") << "full";
  Type(editor.Number, QString::fromUtf8("+41 ") + QString(30, QChar(0x20AC)));
  // "+41 " is 4 bytes and each euro sign 3, so 7 of them fill the remaining 21 of 25 bytes
  // exactly.
  EXPECT_EQ(editor.Number->text(), QString::fromUtf8("+41 ") + QString(7, QChar(0x20AC)));

  // Saved as typed, not cut.
  TPhoneBook book(table_, services_);
  // A second editor session scripted through runModal saves exactly the text the limited editor
  // held.
  Add(editor.Name->text(), editor.Number->text(), book);
  // The table holds only this record, so First lands on it.
  table_.First();
  EXPECT_EQ(QString::fromStdString(table_.FieldByName("NAME").AsString()), typed + "x");
  EXPECT_EQ(QString::fromStdString(table_.FieldByName("PHONE").AsString()), editor.Number->text());
}

} // namespace
