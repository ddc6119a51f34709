// The quick cover sheet editor and its template chooser: controls, save checks,
// sender information, the phone book pick, previews and placement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include "app/fax_tables.h"
#include "app/qt/enter_edit.h"
#include "app/qt/phone_book.h"
#include "app_ui/preview_quick_fax_form.h"
#include "app_ui/quick_fax_form.h"
#include "coverdesign/ui/file_list_box.h"
#include "coverdesign/ui/get_sender_info.h"
#include "platform/ini_file.h"
#include "tests/app/quickcover/support/quick_cover_fixture.h"
#include "tests/common/screenshot.h"

using namespace app;

namespace {

using qvtest::Snap;

class QuickCoverDialogsTest : public quicktest::QuickCoverTest {
protected:
  // env_ is declared before phones_ because members are built in declaration order and phones_ is
  // initialized with env_; swapping the two lines would hand the table an environment that is not
  // yet constructed.
  xbase::Environment env_;
  xbase::Table phones_{env_};
};

// Returns the text of the first selected item in the chooser's list, or an empty QString when
// nothing is selected, so a test can compare the selection directly without checking for emptiness
// first.
QString Selected(const TPreviewQuickFaxForms &chooser) {
  auto items = chooser.FileListBox1->selectedItems();
  return items.isEmpty() ? QString() : items[0]->text();
}

} // namespace

TEST_F(QuickCoverDialogsTest, EditorControls) {
  TCreateEditQuickFax editor(phones_);
  EXPECT_EQ(editor.objectName(), "TCreateEditQuickFax");
  EXPECT_EQ(editor.windowTitle(), "Fax Cover Sheet Editor");
  EXPECT_EQ(editor.size(), QSize(589, 402));
  // Neither the minimize/maximize hint nor the close-button hint may be set on the editor window.
  EXPECT_FALSE(editor.windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint));
  // Equal minimum and maximum sizes mean the editor cannot be resized.
  EXPECT_EQ(editor.minimumSize(), editor.maximumSize()) << "a dialog border does not size";

  // The shared tail of the Notes and Codes tooltips starts with a line break, so each tooltip
  // wraps right after the word "this".
  const std::string remember =
      "\nfax here (they will not be part of the fax - they\nare for your own reference)";
  // One row per single-line field, holding the widget, its objectName, the label that captions it,
  // that caption, its maximum length and its tooltip.
  struct Edit {
    TEnterEdit *edit;
    const char *name;
    QLabel *label;
    const char *caption;
    int limit;
    std::string hint;
  } edits[] = {
      {editor.Recipient, "Recipient", editor.Label1, "Recipient", 35,
       "Enter the recipient of the fax here"},
      {editor.RecipientFax, "RecipientFax", editor.Label2, "Recipient Fax Number", 25,
       "Enter the fax number of the recipient here. You\ncan also click on the Phonebook button "
       "to \nselect an entry."},
      {editor.Regarding, "Regarding", editor.Label3, "Regarding", 50,
       "Enter the 'regarding' or 'subject' of the fax\ncover sheet"},
      {editor.Notes, "Notes", editor.Label5, "Notes", 50,
       "Enter notes you want to remember about this" + remember},
      {editor.Codes, "Codes", editor.Label6, "Codes", 25,
       "Enter codes you want to assign to this" + remember},
  };
  // Streaming the field name after each check shows which row failed.
  for (const Edit &e : edits) {
    EXPECT_EQ(e.edit->objectName(), e.name);
    EXPECT_EQ(e.edit->maxLength(), e.limit) << e.name;
    EXPECT_EQ(e.edit->toolTip().toStdString(), e.hint) << e.name;
    EXPECT_EQ(e.label->text(), e.caption) << e.name;
  }
  // The limits are bytes of the row's fields: 35 bytes hold 17 two-byte letters.
  for (int i = 0; i < 20; ++i) {
    // An unknown key code that carries the text U+00E9 arrives as typed text. Twenty presses are
    // more than the field accepts: 17 letters take 34 bytes, and an 18th would need 36.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0xE9)));
    QApplication::sendEvent(editor.Recipient, &key);
  }
  EXPECT_EQ(editor.Recipient->text(), QString(17, QChar(0xE9)));
  editor.Recipient->clear();
  EXPECT_EQ(editor.Label4->text(), "Message");
  EXPECT_EQ(editor.FaxMessage->objectName(), "FaxMessage");
  // The message box always shows its vertical scroll bar, even when the text is short.
  EXPECT_EQ(editor.FaxMessage->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(editor.FaxMessage->toolTip(),
            "Type in the message or body of the fax \ncover sheet here.");

  const QString flagsHint =
      "Click the appropriate importance flags - these\nwill be used to create the fax cover sheet";
  EXPECT_EQ(editor.GroupBox1->title(), "Importance Flags");
  EXPECT_EQ(editor.GroupBox1->toolTip(), flagsHint);
  const std::pair<QCheckBox *, const char *> flags[] = {{editor.cUrgent, "Urgent"},
                                                        {editor.cForReview, "For Review"},
                                                        {editor.cPleaseComment, "Please Comment"},
                                                        {editor.cPleaseReply, "Please Reply"},
                                                        {editor.cPleaseRecycle, "Please Recycle"}};
  // Besides its caption, each importance checkbox must be a direct child of the group box.
  for (auto [box, caption] : flags) {
    EXPECT_EQ(box->text(), caption);
    EXPECT_EQ(box->parentWidget(), editor.GroupBox1);
  }
  EXPECT_EQ(editor.Label8->text(), "Using Fax Cover Template:");

  // One row per push button, holding its objectName, its caption with the & mnemonic marker, and
  // its tooltip; ChangeSenderInfoButton expects an empty tooltip before FormShow fills it.
  struct Button {
    QPushButton *button;
    const char *name, *caption, *hint;
  } buttons[] = {
      {editor.AddressButton, "AddressButton", "&Phonebook", "Click here to access the Phone Book"},
      {editor.Helpbutton, "Helpbutton", "&Help", "Get help"},
      {editor.OkButton, "OkButton", "&Save", "Save changes"},
      {editor.Cancelbutton, "Cancelbutton", "Cance&l", "Cancel changes"},
      {editor.ExplorerButton1, "ExplorerButton1", "&Select Fax Cover Template",
       "Select the Fax Cover Template to be used as to\ncreate your cover sheet"},
      {editor.ChangeSenderInfoButton, "ChangeSenderInfoButton", "&Change Sender Info", ""},
  };
  for (const Button &b : buttons) {
    EXPECT_EQ(b.button->objectName(), b.name);
    EXPECT_EQ(b.button->text(), b.caption);
    EXPECT_EQ(b.button->toolTip(), b.hint) << b.name;
  }
  // Because Ok is the default button, Enter in any field triggers Save.
  EXPECT_TRUE(editor.OkButton->isDefault());

  // Walks the focus chain from Recipient, skipping widgets that do not take Tab focus, such as
  // labels and the group box, and records 17 names. The for step then moves past the widget just
  // recorded.
  std::vector<QString> order;
  QWidget *w = editor.Recipient;
  for (int i = 0; i < 17; ++i, w = w->nextInFocusChain()) {
    while (!(w->focusPolicy() & Qt::TabFocus))
      w = w->nextInFocusChain();
    order.push_back(w->objectName());
  }
  EXPECT_EQ(order, (std::vector<QString>{"Recipient", "RecipientFax", "Regarding", "FaxMessage",
                                         "Notes", "Codes", "cUrgent", "cForReview",
                                         "cPleaseComment", "cPleaseReply", "cPleaseRecycle",
                                         "ExplorerButton1", "ChangeSenderInfoButton", "Helpbutton",
                                         "OkButton", "Cancelbutton", "AddressButton"}));

  editor.Helpbutton->click();
  // The fake help records each context it is asked for; the editor's Help uses 1029.
  EXPECT_EQ(fakes_.help.Contexts, std::vector<int>{1029});
  editor.Cancelbutton->click();
  // Cancel sets the result to 2, and Save sets it to 1; later tests rely on these values.
  EXPECT_EQ(editor.result(), 2);

  // Filled-in values make the screenshot show a typical cover sheet.
  editor.TemplateName = "QV0001.FCT";
  editor.Recipient->setText("Ann Archer");
  editor.RecipientFax->setText("555 0100");
  editor.Regarding->setText("Quarterly figures");
  editor.FaxMessage->setPlainText("The figures are attached.\nPlease call me.");
  editor.cUrgent->setChecked(true);
  Snap(editor, "quick-cover-editor");
}

// Save checks the three rules in order, each text as typed, and focuses the
// field it names.
TEST_F(QuickCoverDialogsTest, SaveChecks) {
  const std::string third = "Please enter text for the \"regarding\" field\nand/or enter a message";
  // Each case gives the four typed texts, the message box expected (empty means the save succeeds)
  // and the objectName that must hold focus afterwards.
  struct Case {
    const char *recipient, *fax, *regarding, *message;
    std::string box; // empty: saved
    const char *focus;
  } cases[] = {
      {"", "1", "r", "", "Please enter a recipient", "Recipient"},
      {"   ", "1", "r", "", "", nullptr},
      {"Ann", "", "r", "m", "Please enter a recipient fax number", "RecipientFax"},
      {"Ann", "1", "", "one line", "", nullptr},
      {"Ann", "1", "r", "", "", nullptr},
      {"Ann", "1", "", "", third, "Regarding"},
      {"", "", "", "", "Please enter a recipient", "Recipient"},
  };
  for (const Case &c : cases) {
    TCreateEditQuickFax editor(phones_);
    // The editor is shown and events are processed so focus changes take effect and focusWidget
    // reports them.
    editor.show();
    QApplication::processEvents();
    // Focus starts on Notes, so a failed check visibly has to move it to the field it names.
    editor.Notes->setFocus();
    editor.Recipient->setText(c.recipient);
    editor.RecipientFax->setText(c.fax);
    editor.Regarding->setText(c.regarding);
    editor.FaxMessage->setPlainText(c.message);
    // Clearing the records makes Boxes count only what this click produces.
    fakes_.messages.Records.clear();
    editor.OkButtonClick();
    // Labels each failure with the case's first three texts.
    const std::string what = std::string(c.recipient) + "|" + c.fax + "|" + c.regarding;
    if (c.box.empty()) {
      EXPECT_TRUE(fakes_.messages.Boxes().empty()) << what;
      EXPECT_EQ(editor.result(), 1) << what;
      // After a successful save the message box no longer wraps lines.
      EXPECT_EQ(editor.FaxMessage->lineWrapMode(), QPlainTextEdit::NoWrap) << what;
    } else {
      ASSERT_EQ(fakes_.messages.Boxes().size(), 1u) << what;
      EXPECT_EQ(fakes_.messages.Boxes()[0].Text, c.box);
      EXPECT_EQ(fakes_.messages.Boxes()[0].Caption, "Information");
      EXPECT_EQ(editor.focusWidget()->objectName(), c.focus) << what;
      // A failed check leaves the editor open for correction.
      EXPECT_TRUE(editor.isVisible()) << what;
    }
  }
}

TEST_F(QuickCoverDialogsTest, SenderHintAndChangeSenderInfo) {
  // Reads the ini file into AppSettings before the editor reads sender values from it.
  LoadSettings();
  TCreateEditQuickFax editor(phones_);
  editor.TemplateName = "B.FCT";
  // FormShow fills the sender tooltip from AppSettings and shows TemplateName in
  // CurrentQFileLabel.
  editor.FormShow();
  EXPECT_EQ(editor.ChangeSenderInfoButton->toolTip(), "No sender information entered");
  EXPECT_EQ(editor.CurrentQFileLabel->text(), "B.FCT");

  // Cancelled: nothing stored, and the hint shows the four empty lines.
  answer_ = [](QDialog &d) {
    EXPECT_NE(qobject_cast<coverdesign::TGetSenderInfo *>(&d), nullptr);
    return 2;
  };
  editor.ChangeSenderInfoButton->click();
  // After a cancelled dialog, the tooltip lists name, company, fax and voice joined by line
  // breaks, so four empty values leave just the three separators.
  EXPECT_EQ(editor.ChangeSenderInfoButton->toolTip(), "\n\n\n");
  // Cancelling stores nothing in AppSettings.
  EXPECT_EQ(AppSettings.UserName, "");

  AppSettings.UserName = "Sam Sender";
  AppSettings.UserFax = "555 0199";
  // A second FormShow rebuilds the tooltip from the changed settings. The empty company becomes an
  // empty second line, and the empty voice number a trailing break.
  editor.FormShow();
  EXPECT_EQ(editor.ChangeSenderInfoButton->toolTip(), "Sam Sender\n\n555 0199\n");

  // The dialog must open prefilled from AppSettings. The answer fills the two empty fields, saves
  // through OKButtonClick and passes back the result that the save set.
  answer_ = [](QDialog &d) {
    auto *sender = qobject_cast<coverdesign::TGetSenderInfo *>(&d);
    EXPECT_EQ(sender->Name->text(), "Sam Sender");
    EXPECT_EQ(sender->Company->text(), "");
    EXPECT_EQ(sender->FaxNumber->text(), "555 0199");
    EXPECT_EQ(sender->Voicenumber->text(), "");
    sender->Company->setText("Sender Ltd");
    sender->Voicenumber->setText("555 0198");
    sender->OKButtonClick();
    return sender->result();
  };
  editor.ChangeSenderInfoButton->click();
  EXPECT_EQ(editor.ChangeSenderInfoButton->toolTip(), "Sam Sender\nSender Ltd\n555 0199\n555 0198");
  // Saving writes all four values to the ini file, in section User under keys Name, Company, Fax
  // and Voice.
  platform::TMemIniFile ini(GetIniFileName());
  EXPECT_EQ(ini.ReadString("User", "Name", ""), "Sam Sender");
  EXPECT_EQ(ini.ReadString("User", "Company", ""), "Sender Ltd");
  EXPECT_EQ(ini.ReadString("User", "Fax", ""), "555 0199");
  EXPECT_EQ(ini.ReadString("User", "Voice", ""), "555 0198");
  // dialogs_ names each dialog opened, so both clicks appear, the cancelled one included.
  EXPECT_EQ(dialogs_, (std::vector<std::string>{"GetSenderInfo", "GetSenderInfo"}));
}

TEST_F(QuickCoverDialogsTest, PhoneBookPickFillsRecipientAndNumber) {
  // One record is stored and the table closed before the editor is built on it.
  ASSERT_TRUE(OpenPhoneDBF(phones_, false));
  phones_.Append();
  WritePhoneBookRecord(phones_, {"Bea Brown", "555-0101"});
  phones_.Post();
  phones_.Close();
  TCreateEditQuickFax editor(phones_);
  editor.Recipient->setText("Old");
  // The answer captures accept by reference, so setting it later changes how the second click is
  // answered.
  bool accept = false;
  answer_ = [&](QDialog &d) {
    auto *book = qobject_cast<TPhoneBook *>(&d);
    EXPECT_NE(book, nullptr);
    if (!book)
      return 2;
    if (accept)
      book->OKButtonClick();
    else
      book->CancelbuttonClick();
    return book->result();
  };
  editor.AddressButton->click();
  // Cancelling the phone book leaves the typed recipient unchanged.
  EXPECT_EQ(editor.Recipient->text(), "Old");
  accept = true;
  editor.AddressButton->click();
  // Ok copies both the picked entry's name and its number.
  EXPECT_EQ(editor.Recipient->text(), "Bea Brown");
  EXPECT_EQ(editor.RecipientFax->text(), "555-0101");
}

TEST_F(QuickCoverDialogsTest, ChooserControls) {
  TPreviewQuickFaxForms chooser;
  EXPECT_EQ(chooser.windowTitle(), "Select Fax Cover Template");
  EXPECT_EQ(chooser.size(), QSize(630, 415));
  EXPECT_FALSE(chooser.windowIcon().isNull());
  EXPECT_EQ(chooser.Panel1->width(), 131);
  EXPECT_EQ(chooser.Label1->text(), "Fax Cover Templates");
  // The list shows only files matching this mask.
  EXPECT_EQ(chooser.FileListBox1->Mask(), "*.FCT");
  EXPECT_EQ(chooser.FileListBox1->toolTip(), "Select the fax cover form to use as a template");
  EXPECT_EQ(chooser.Label2->text(), "Preview");
  // Image1 keeps this fixed size and scales any loaded picture to fit.
  EXPECT_EQ(chooser.Image1->size(), QSize(816, 1056));
  EXPECT_TRUE(chooser.Image1->hasScaledContents());
  const std::tuple<QPushButton *, const char *, const char *> buttons[] = {
      {chooser.OKButton, "Ok", "Click to accept selection"},
      {chooser.Helpbutton, "Help", "Click for help"},
      {chooser.Cancelbutton, "Cancel", "Click to cancel"}};
  for (auto [button, caption, hint] : buttons) {
    EXPECT_EQ(button->text(), caption);
    EXPECT_EQ(button->toolTip(), hint);
  }
  EXPECT_TRUE(chooser.OKButton->isDefault());
  chooser.Helpbutton->click();
  // The chooser's Help uses context 1030.
  EXPECT_EQ(fakes_.help.Contexts, std::vector<int>{1030});
  chooser.Cancelbutton->click();
  EXPECT_EQ(chooser.result(), 2);
}

// The entry equal to TemplateName in any letter case is selected, else the
// first; the preview shows its picture and description.
TEST_F(QuickCoverDialogsTest, ChooserPreselectsAndPreviews) {
  WriteTemplate("A", "Alpha", true, "First template");
  WriteTemplate("qv0001", "Quorva", true, "The ready template");
  // Renaming gives the file a lower-case spelling, so the cases below show matching ignores letter
  // case while the list keeps the file's own spelling.
  std::filesystem::rename(covers_ + "qv0001.FCT", covers_ + "qv0001.fct");
  struct Case {
    // The cases cover a different letter case, a name with a folder prefix (matched by file name
    // only), a missing file and an empty name; the last two fall back to the first entry, A.FCT.
    const char *templateName, *selected, *description;
  } cases[] = {{"QV0001.FCT", "qv0001.fct", "The ready template"},
               {"../qv0001.fct", "qv0001.fct", "The ready template"},
               {"GONE.FCT", "A.FCT", "First template"},
               {"", "A.FCT", "First template"}};
  for (const Case &c : cases) {
    TPreviewQuickFaxForms chooser;
    chooser.FileListBox1->SetDirectory(QString::fromStdString(covers_));
    chooser.TemplateName = c.templateName;
    chooser.FormShow();
    EXPECT_EQ(Selected(chooser), c.selected) << c.templateName;
    // The chooser rewrites TemplateName to the spelling shown in the list.
    EXPECT_EQ(chooser.TemplateName, c.selected) << c.templateName;
    EXPECT_EQ(chooser.DescriptionPanel->text(), c.description) << c.templateName;
    EXPECT_FALSE(chooser.Image1->pixmap().isNull());
  }
  // No case raises a message box.
  EXPECT_TRUE(fakes_.messages.Boxes().empty());

  TPreviewQuickFaxForms chooser;
  chooser.FileListBox1->SetDirectory(QString::fromStdString(covers_));
  chooser.TemplateName = "a.fct";
  // Showing the window, without calling FormShow, also preselects, and puts keyboard focus on the
  // list.
  chooser.show();
  QApplication::processEvents();
  EXPECT_EQ(Selected(chooser), "A.FCT");
  EXPECT_EQ(chooser.focusWidget(), chooser.FileListBox1);
  Snap(chooser, "quick-cover-chooser");
  chooser.OKButton->click();
  EXPECT_EQ(chooser.result(), 1);
  // Ok keeps the list's spelling rather than the "a.fct" passed in.
  EXPECT_EQ(chooser.TemplateName, "A.FCT");
}

// A template without picture says so and keeps the previous picture; one
// without description keeps the previous description.
TEST_F(QuickCoverDialogsTest, ChooserWithoutPictureOrDescription) {
  WriteTemplate("A", "Alpha", true, "First template");
  // B is written without a picture or a description.
  WriteTemplate("B", "Bravo");
  TPreviewQuickFaxForms chooser;
  chooser.FileListBox1->SetDirectory(QString::fromStdString(covers_));
  chooser.TemplateName = "A.FCT";
  chooser.FormShow();
  // A copy of the current picture lets a later check prove that it is unchanged.
  const QImage before = chooser.Image1->pixmap().toImage();
  ASSERT_FALSE(before.isNull());
  // Moving to row 1, B.FCT, updates the preview as soon as the current row changes.
  chooser.FileListBox1->setCurrentRow(1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Image not available"});
  EXPECT_EQ(chooser.TemplateName, "B.FCT");
  EXPECT_EQ(chooser.Image1->pixmap().toImage(), before);
  EXPECT_EQ(chooser.DescriptionPanel->text(), "First template");
}

TEST_F(QuickCoverDialogsTest, ChooserOnAnEmptyFolderOnlyBeeps) {
  // No templates are written, so the folder is empty.
  TPreviewQuickFaxForms chooser;
  chooser.FileListBox1->SetDirectory(QString::fromStdString(covers_));
  chooser.TemplateName = "QV0001.FCT";
  chooser.FormShow();
  EXPECT_EQ(chooser.FileListBox1->count(), 0);
  EXPECT_TRUE(chooser.FileListBox1->selectedItems().isEmpty());
  // Ok with nothing selected only beeps: the result stays 0, the dialog does not close, and
  // TemplateName is untouched.
  chooser.OKButton->click();
  EXPECT_EQ(fakes_.messages.BeepCount(), 1);
  EXPECT_EQ(chooser.result(), 0);
  EXPECT_EQ(chooser.TemplateName, "QV0001.FCT");
}

TEST_F(QuickCoverDialogsTest, ChooserKeepsItsPlacement) {
  LoadSettings();
  {
    // The inner scope destroys the chooser before the ini file is read back.
    TPreviewQuickFaxForms chooser;
    chooser.setGeometry(40, 50, 700, 500);
    // Cancel also saves the placement. Right is stored as left plus width: 40 + 700 = 740.
    chooser.CancelbuttonClick();
  }
  platform::TMemIniFile ini(GetIniFileName());
  EXPECT_EQ(ini.ReadInteger("TPreviewQuickFaxForms_Placement", "Left", -1), 40);
  EXPECT_EQ(ini.ReadInteger("TPreviewQuickFaxForms_Placement", "Right", -1), 740);
  // The placement goes under the chooser's own class name, not the TPreviewCovers_Placement
  // section.
  EXPECT_FALSE(ini.SectionExists("TPreviewCovers_Placement"));
  TPreviewQuickFaxForms again;
  // A new chooser restores the saved geometry.
  EXPECT_EQ(again.geometry(), QRect(40, 50, 700, 500));
}

// "&Select Fax Cover Template" opens the chooser on Covers/ with the editor's
// template and takes the choice only on Ok.
TEST_F(QuickCoverDialogsTest, SelectTemplateHandsTheNameOverAndBack) {
  WriteTemplate("A", "Alpha", true);
  WriteTemplate("B", "Bravo", true);
  TCreateEditQuickFax editor(phones_);
  editor.TemplateName = "b.fct";
  // The answer returns result, so the first click cancels (2) and the second accepts (1).
  int result = 2;
  answer_ = [&](QDialog &d) {
    auto *chooser = qobject_cast<TPreviewQuickFaxForms *>(&d);
    EXPECT_NE(chooser, nullptr);
    if (!chooser)
      return 2;
    // equivalent compares the folders as files on disk, so differences in path spelling do not
    // matter.
    EXPECT_TRUE(
        std::filesystem::equivalent(chooser->FileListBox1->Directory().toStdString(), covers_));
    EXPECT_EQ(chooser->TemplateName, "b.fct");
    // FormShow turns "b.fct" into the B.FCT entry. Row 0, A.FCT, is then made current before the
    // answer returns.
    chooser->FormShow();
    EXPECT_EQ(Selected(*chooser), "B.FCT");
    chooser->FileListBox1->setCurrentRow(0);
    return result;
  };
  editor.ExplorerButton1->click();
  // After a cancel the editor keeps its own name, in its original spelling, both in TemplateName
  // and in the label.
  EXPECT_EQ(editor.TemplateName, "b.fct");
  EXPECT_EQ(editor.CurrentQFileLabel->text(), "b.fct");
  result = 1;
  editor.ExplorerButton1->click();
  // After Ok the editor takes the chooser's name, spelled as the list shows it.
  EXPECT_EQ(editor.TemplateName, "A.FCT");
  EXPECT_EQ(editor.CurrentQFileLabel->text(), "A.FCT");
}
