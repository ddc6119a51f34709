// The main window's edit, clone, delete, archive and forward commands, and the
// help menu's windows.
#include "app_ui/main_screen.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>

#include "app/app_utils.h"
#include "app/fax_records.h"
#include "app/qt/enter_edit.h"
#include "app/qt/radio_group.h"
#include "app/qt/web_site.h"
#include "app_ui/about_box.h"
#include "app_ui/fax_editor.h"
#include "app_ui/quick_start.h"
#include "app_ui/small_dialogs.h"
#include "platform/qt/modal_run.h"

// The main window's commands that change the records of its two lists, and the
// help menu's small windows.
namespace app {
namespace {

// A record counts as current only if the table is open, its query has rows, and RecNo is not one
// past the last row. On a five-row table, RecNo 6 means no record is current.
bool HasRecord(const xbase::Table &table) {
  return table.Active() && table.QueryRecCount() > 0 && table.RecNo() != table.RecCount() + 1;
}

// Moves back to the record remembered before a dialog; errors are ignored.
void ReturnTo(xbase::Table &table, int recNo) {
  // Numbers outside 1..RecCount leave the cursor where it is, such as 0 or 6 on a five-row table.
  if (recNo <= 0 || recNo > table.RecCount())
    return;
  try {
    table.GoToRecord(recNo);
  } catch (const std::exception &) {
  }
}

std::string Field(const xbase::Table &table, const char *name) {
  return table.Current().Text(name);
}

void SetField(xbase::Table &table, const char *name, const QString &text) {
  table.FieldByName(name).SetAsString(text.toStdString());
}

QString Q(const std::string &text) { return QString::fromStdString(text); }

} // namespace

// Tab index 0 holds the outgoing list, so any other tab edits the received list instead. An
// outgoing row whose FAXCOVER is blank after trimming is edited with EditQFFFax, and any other row
// goes to EditAddQuickFax(false).
void TMainScreen::EditButtonClick() {
  if (NoteBook->currentIndex() != 0) {
    EditReceivedFax();
    return;
  }
  if (!HasRecord(FaxTable)) {
    MessageBeep(0);
    return;
  }
  if (TrimSpaces(Field(FaxTable, "FAXCOVER")).empty())
    EditQFFFax();
  else
    EditAddQuickFax(false);
}

void TMainScreen::EditReceivedFax() {
  // This is refused while ReceivingNow is set. Only NOTES is written back, and FROM appears only
  // in the dialog's description line.
  if (ReceivingNow || !HasRecord(RecTable)) {
    MessageBeep(0);
    return;
  }
  // The row number is taken before the modal dialog, so the edit lands on the row that was current
  // when the dialog opened.
  const int recNo = RecTable.RecNo();
  TEditReceiveNotes dialog(this);
  dialog.Notes->setText(Q(Field(RecTable, "NOTES")));
  dialog.Descript->setText(Q("From: " + Field(RecTable, "FROM")));
  // A result of 1 accepts the dialog. Any other result leaves the row untouched.
  if (platform::RunModal(dialog) != 1)
    return;
  ReturnTo(RecTable, recNo);
  RecTable.Edit();
  SetField(RecTable, "NOTES", dialog.Notes->text());
  RecTable.Post();
}

// In this file it is reached only from EditButtonClick, which has already checked for a current
// outgoing record.
void TMainScreen::EditQFFFax() {
  TFaxEditor editor(PhoneTable, this);
  const int recNo = FaxTable.RecNo();
  editor.Recipient->setText(Q(Field(FaxTable, "RECIPIENT")));
  editor.Subject->setText(Q(Field(FaxTable, "SUBJECT")));
  editor.Notes->setText(Q(Field(FaxTable, "NOTES")));
  editor.Codes->setText(Q(Field(FaxTable, "CODES")));
  editor.FaxNumber->setText(Q(Field(FaxTable, "PHONE")));
  if (platform::RunModal(editor) != 1)
    return;
  // All five fields go into the row in one Edit/Post, after moving back to the row the editor was
  // opened for.
  ReturnTo(FaxTable, recNo);
  FaxTable.Edit();
  SetField(FaxTable, "RECIPIENT", editor.Recipient->text());
  SetField(FaxTable, "SUBJECT", editor.Subject->text());
  SetField(FaxTable, "PHONE", editor.FaxNumber->text());
  SetField(FaxTable, "NOTES", editor.Notes->text());
  SetField(FaxTable, "CODES", editor.Codes->text());
  FaxTable.Post();
}

void TMainScreen::mnuCloneClick() {
  // On the received tab the command does nothing, not even a beep.
  if (NoteBook->currentIndex() != 0)
    return;
  if (!HasRecord(FaxTable)) {
    MessageBeep(0);
    return;
  }
  const std::string subject = Field(FaxTable, "SUBJECT");
  if (!AskYesNoDefaultNo("Clone the current fax?\n(subject: \"" + subject + "\")", "Clone"))
    return;
  const std::string doc = TrimSpaces(Field(FaxTable, "FAXDOC"));
  const std::string cover = TrimSpaces(Field(FaxTable, "FAXCOVER"));
  // A row naming neither a document nor a cover has nothing to clone.
  if (doc.empty() && cover.empty())
    return;
  // A name that is not bare, or a file that is gone, is not copied.
  const std::string documentPath = RecordFilePath(GetSendDir(), doc).value_or("");
  const std::string coverPath = RecordFilePath(GetSendDir(), cover).value_or("");
  // A path that could not be resolved is passed as an empty string.
  CloneQFFFax(documentPath, coverPath, subject, Field(FaxTable, "RECIPIENT"),
              Field(FaxTable, "PHONE"));
}

void TMainScreen::CloneQFFFax(const std::string &documentPath, const std::string &coverPath,
                              const std::string &subject, const std::string &recipient,
                              const std::string &phone) {
  // Pending events are handled before the clone starts.
  QCoreApplication::processEvents();
  const bool cloned =
      CloneOutgoingFax(FaxTable, documentPath, coverPath, subject, recipient, phone);
  // The buttons are refreshed either way, but the table is reopened only after a successful clone.
  SetButtons();
  if (cloned)
    FaxTableCloseAndOpen();
}

void TMainScreen::DeleteButtonClick() {
  if (NoteBook->currentIndex() != 0)
    DeleteFromRec();
  else
    DeleteFromSend();
}

void TMainScreen::DeleteFromSend() {
  if (!HasRecord(FaxTable)) {
    MessageBeep(0);
    return;
  }
  const int recNo = FaxTable.RecNo();
  const bool hasDoc = !TrimSpaces(Field(FaxTable, "FAXDOC")).empty();
  const bool hasCover = !TrimSpaces(Field(FaxTable, "FAXCOVER")).empty();
  int choice = -1;
  // Only a row with both a document and a cover asks which part to delete. A row with one part
  // asks yes/no, and yes means the whole fax.
  if (hasDoc && hasCover) {
    TDeleteWhat dialog(this);
    if (platform::RunModal(dialog) == 1)
      choice = dialog.WhatToDelete->ItemIndex();
  } else if (AskYesNoDefaultNo("Delete the current fax?\n(subject: \"" +
                                   Field(FaxTable, "SUBJECT") + "\")",
                               "Delete")) {
    choice = dcWhole;
  }
  // A choice of -1, left by a cancelled dialog or an unconfirmed question, or any index outside
  // dcCover..dcWhole, deletes nothing.
  if (choice < dcCover || choice > dcWhole)
    return;
  ReturnTo(FaxTable, recNo);
  DeleteOutgoingFax(FaxTable, static_cast<TDeleteChoice>(choice));
  SetButtons();
}

void TMainScreen::DeleteFromRec() {
  // Received faxes cannot be deleted while ReceivingNow is set.
  if (!HasRecord(RecTable) || ReceivingNow) {
    MessageBeep(0);
    return;
  }
  const int recNo = RecTable.RecNo();
  if (AskYesNoDefaultNo("Delete the current fax?\n(from: \"" + Field(RecTable, "FROM") + "\")",
                        "Delete")) {
    ReturnTo(RecTable, recNo);
    DeleteReceivedFax(RecTable);
  }
  // The buttons are refreshed even when the deletion is declined.
  SetButtons();
}

void TMainScreen::mnuArchiveClick() {
  // The command works on whichever list is shown. Only the received list is blocked during
  // receiving.
  const bool received = NoteBook->currentIndex() != 0;
  xbase::Table &table = received ? RecTable : FaxTable;
  if (!HasRecord(table) || (received && ReceivingNow)) {
    MessageBeep(0);
    return;
  }
  const int recNo = table.RecNo();
  // The question's wording comes from the archive state read before the dialog.
  std::string question =
      IsArchived(table, 0) ? "UnArchive the current fax?" : "Archive the current fax?";
  if (received) {
    const std::string from = Field(table, "FROM");
    question += from.empty() ? "\n" : "\n(from: " + from + ")";
  } else {
    const std::string subject = Field(table, "SUBJECT");
    question += subject.empty() ? "\n(no subject)" : "\n(subject: " + subject + ")";
  }
  if (AskYesNoDefaultNo(question, "Archive")) {
    try {
      ReturnTo(table, recNo);
      // ARCHIVED is read again after moving back, so the flag toggled is the row's value at that
      // moment. A failure cancels the edit without any message.
      const bool archived = table.FieldByName("ARCHIVED").AsBoolean();
      table.Edit();
      table.FieldByName("ARCHIVED").SetAsBoolean(!archived);
      table.Post();
    } catch (const std::exception &) {
      table.Cancel();
    }
  }
  SetButtons();
}

void TMainScreen::mnuForwardClick() {
  if (RefuseInReceiveMode())
    return;
  // With no current received record or no resolvable file, the command ends silently.
  if (!HasRecord(RecTable))
    return;
  const std::optional<std::string> path =
      RecordFilePath(GetReceiveDir(), Field(RecTable, "FAXFILE"));
  if (!path)
    return;
  // The sender's ID is stored as it came, often padded with blanks.
  const std::string from = TrimSpaces(Field(RecTable, "FROM"));
  if (!AskYesNoDefaultNo("Forward the current fax to be sent?\n(from: " + from + ")", "Forward"))
    return;
  TFaxEditor editor(PhoneTable, this);
  editor.setWindowTitle(Q("Forward fax from: " + from));
  // The editor is set to refuse a blank form, because the forwarded fax carries only the received
  // file.
  editor.RefuseBlankForm = true;
  if (platform::RunModal(editor) != 1)
    return;
  TFaxFields fields;
  fields.recipient = editor.Recipient->text().toStdString();
  fields.subject = editor.Subject->text().toStdString();
  fields.phone = editor.FaxNumber->text().toStdString();
  fields.notes = editor.Notes->text().toStdString();
  fields.codes = editor.Codes->text().toStdString();
  if (!ForwardReceivedFax(FaxTable, *path, fields))
    return;
  // Only after a successful forward does the window switch TabSet1 to its first tab and reopen the
  // outgoing table so the new row appears.
  TabSet1->setCurrentIndex(0);
  QCoreApplication::processEvents();
  FaxTableCloseAndOpen();
}

void TMainScreen::mnuOnLineClick() {
  if (RefuseInReceiveMode())
    return;
  OpenWebSite();
}

void TMainScreen::StartHere1Click() {
  TQuickStart quickStart(this);
  platform::RunModal(quickStart);
}

void TMainScreen::About1Click() {
  TSplashform about(this);
  // The splash form is reused as the About box with its OK button made visible.
  about.OKButton->setVisible(true);
  platform::RunModal(about);
}

} // namespace app
