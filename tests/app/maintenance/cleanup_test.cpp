// The fax log clean-up through its window: each rule deletes its faxes and
// files, refusals delete nothing, shared files stay, and the date selector.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "app_ui/log_cleanup_form.h"
#include "platform/qt/graphic_panel.h"
#include "tests/app/maintenance/support/fixture.h"
#include "xbase/qt/dbf_table_model.h"

using namespace app;
using namespace mtest;

namespace {

// Rows dated before this day fall under the date rule. "Later", sent on this very day, survives
// the first test, so the bound is exclusive.
const QDate kCutOff(2026, 3, 1);

// Builds fax rows and files in send_ and receive_, drives the clean-up form through the main
// window's scripted dialog answers, and keeps whether the form reported a change.
class CleanupTest : public MainWindowTest {
protected:
  // Outgoing: two sent before the cut-off (the first with a cover and its data
  // file spelled ".fcd"), one after, one not sent; received: one whose file is
  // missing, one archived.
  void MakeFixture() {
    // Each file holds its own name, so only whether it exists matters to the checks.
    for (const char *f : {"FAX00000.QFF", "COV00000.QFF", "COV00000.fcd", "FAX00001.QFF",
                          "FAX00002.QFF", "FAX00003.QFF"})
      WriteFile(send_ + f, f);
    // Only REC00001.QFF is written. The REC00000.QFF that the first received row names never
    // exists.
    WriteFile(receive_ + "REC00001.QFF", "rec");
    TOutgoingFaxRecord a = Fax("Early", "FAX00000.QFF", "COV00000.QFF");
    a.dateSent = {2026, 1, 10};
    TOutgoingFaxRecord b = Fax("February", "FAX00001.QFF");
    b.dateSent = {2026, 2, 28};
    // February is archived, yet the date rule still deletes it, since the form lists archived
    // faxes too.
    b.archived = true;
    TOutgoingFaxRecord c = Fax("Later", "FAX00002.QFF");
    c.dateSent = {2026, 3, 1};
    // No dateSent is set, so this row counts as not sent for the state rules.
    TOutgoingFaxRecord d = Fax("Unsent", "FAX00003.QFF");
    for (const auto &r : {a, b, c, d})
      AddOutgoing(r);
    TReceivedFaxRecord r1 = Rec("Missing file", "REC00000.QFF");
    r1.dateRec = {2026, 1, 5};
    TReceivedFaxRecord r2 = Rec("Kept", "REC00001.QFF");
    r2.dateRec = {2026, 4, 5};
    r2.archived = true;
    AddReceived(r1);
    AddReceived(r2);
  }

  // Opens the tool through the main window's command and runs act on it.
  void RunTool(std::function<void(TDMForm &)> act) {
    // The main window opens its dialogs through answers_, keyed by class name. This answer shows
    // the form, runs act, copies Changed before closing and returns 2 as the form's result.
    answers_["TDMForm"] = [this, act](QDialog &d) {
      auto &form = static_cast<TDMForm &>(d);
      form.show();
      act(form);
      changed_ = form.Changed;
      form.close();
      return 2;
    };
    // The rebuild that follows a deletion runs its own work, and that work packs the deleted rows
    // away.
    answers_["TRebuildInd"] = RunItself;
    screen_->FaxLogFileCleanup1Click();
  }

  // Answers the date dialog: checks its caption and that it opens on today, picks date and returns
  // result. There 1 goes on and 2 cancels, as CancelClosesEitherDialog shows for 2.
  void AnswerDate(QDate date, int result) {
    answers_["TDateSelector"] = [date, result](QDialog &d) {
      auto &selector = static_cast<TDateSelector &>(d);
      EXPECT_EQ(selector.windowTitle(), "Delete all before...");
      EXPECT_EQ(selector.Calendar->selectedDate(), QDate::currentDate());
      selector.show();
      selector.Calendar->setSelectedDate(date);
      Snap(selector, "date_selector");
      return result;
    };
  }

  // The question spells the date in the default locale's long format, so the expectation builds it
  // the same way.
  static std::string LongDate(QDate d) {
    return QLocale().toString(d, QLocale::LongFormat).toStdString();
  }

  // Holds Changed from the last form run and stays false until a run sets it.
  bool changed_ = false;
};

} // namespace

// One scripted IDYES answers the confirmation, and the second box only reports the count. Early
// and February go, with their fax, cover and .fcd files.
TEST_F(CleanupTest, BeforeADateDeletesTheEarlierSentFaxesWithTheirFiles) {
  MakeFixture();
  AnswerDate(kCutOff, 1);
  fakes_.messages.Script(platform::IDYES);
  RunTool([](TDMForm &form) {
    EXPECT_EQ(form.FaxTable.QueryExpression(), "") << "archived faxes are listed too";
    EXPECT_EQ(form.FaxDataSource->rowCount(), 4);
    Snap(form, "cleanup");
    form.mnuAllBeforeDate->trigger();
  });
  ASSERT_EQ(fakes_.messages.Boxes().size(), 2u);
  EXPECT_EQ(fakes_.messages.Boxes()[0].Text,
            "Delete all outgoing faxes prior to " + LongDate(kCutOff) + " (action is permanent)?");
  EXPECT_EQ(fakes_.messages.Boxes()[0].Caption, "DELETE");
  EXPECT_EQ(fakes_.messages.Boxes()[1].Text, "2 deleted.");
  EXPECT_TRUE(changed_);
  // The form comes first, then the date it asked for, then the rebuild after the deletion.
  EXPECT_EQ(dialogs_, (std::vector<std::string>{"TDMForm", "TDateSelector", "TRebuildInd"}));
  // RecCount counts the file's records, so 2 shows the deleted rows were packed and not only
  // marked.
  EXPECT_EQ(screen_->FaxTable.RecCount(), 2) << "packed by the rebuild";
  EXPECT_EQ(OutgoingSubjects(), (std::vector<std::string>{"Later", "Unsent"}));
  for (const char *gone : {"FAX00000.QFF", "COV00000.QFF", "COV00000.fcd", "FAX00001.QFF"})
    EXPECT_FALSE(Exists(send_ + gone)) << gone;
  for (const char *kept : {"FAX00002.QFF", "FAX00003.QFF"})
    EXPECT_TRUE(Exists(send_ + kept)) << kept;
  // The form listed with an empty filter. After it closes, the main table has the archive filter
  // again.
  EXPECT_EQ(screen_->FaxTable.QueryExpression(), ArchiveFilter) << "queries back";
}

// A cancelled date dialog stops before any question is asked. With the date accepted, the two IDNO
// answers refuse both DeleteSome and the received tab's delete-all, so no row changes and no
// rebuild runs.
TEST_F(CleanupTest, CancelOrNoDeletesNothing) {
  MakeFixture();
  AnswerDate(kCutOff, 2);
  RunTool([](TDMForm &form) { form.DeleteSome(); });
  EXPECT_TRUE(fakes_.messages.Boxes().empty());
  AnswerDate(kCutOff, 1);
  fakes_.messages.Script(platform::IDNO);
  fakes_.messages.Script(platform::IDNO);
  RunTool([](TDMForm &form) {
    form.DeleteSome();
    form.PageControl1->setCurrentIndex(1);
    form.DeleteAllFaxes1Click();
  });
  EXPECT_FALSE(changed_);
  EXPECT_EQ(OutgoingSubjects().size(), 4u);
  EXPECT_EQ(ReceivedSenders().size(), 2u);
  EXPECT_EQ(std::count(dialogs_.begin(), dialogs_.end(), "TRebuildInd"), 0);
}

// Each case runs on a fresh fixture with one IDYES. "sent" keeps only Unsent, since every other
// outgoing row has a date. On tab 1 the same archived command acts on the received table and takes
// Kept.
TEST_F(CleanupTest, EachStateRuleDeletesItsFaxes) {
  struct Case {
    const char *name;
    void (TDMForm::*command)();
    int tab;
    const char *question;
    const char *caption;
    // Rows expected to remain in each table right after the command.
    std::vector<std::string> keptOut, keptRec;
  };
  const Case cases[] = {
      {"sent",
       &TDMForm::mnuDeleteAllthatHaveBeenSentClick,
       0,
       "Delete all outgoing faxes which have been sent? (action is permanent)",
       "DELETE",
       {"Unsent"},
       {"Missing file", "Kept"}},
      {"not sent",
       &TDMForm::mnuDeleteAllThatHaveNOTBeenSentClick,
       0,
       "Delete all outgoing faxes which have NOT been sent? (action is permanent)",
       "DELETE",
       {"Early", "February", "Later"},
       {"Missing file", "Kept"}},
      {"archived out",
       &TDMForm::mnuDeleteAllArchivedFaxesClick,
       0,
       "Delete all archived outgoing faxes? (action is permanent)",
       "DELETE",
       {"Early", "Later", "Unsent"},
       {"Missing file", "Kept"}},
      {"archived in",
       &TDMForm::mnuDeleteAllArchivedFaxesClick,
       1,
       "Delete all archived received faxes? (action is permanent)",
       "DELETE",
       {"Early", "February", "Later", "Unsent"},
       {"Missing file"}},
      {"all in",
       &TDMForm::DeleteAllFaxes1Click,
       1,
       "Delete all received faxes ? (action is permanent)",
       "DELETE ALL",
       {"Early", "February", "Later", "Unsent"},
       {}},
  };
  // Reset and clearing the recorded boxes keep one case's rows and messages out of the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    fakes_.messages.Records.clear();
    MakeFixture();
    fakes_.messages.Script(platform::IDYES);
    std::vector<std::string> out, rec;
    RunTool([&](TDMForm &form) {
      // The tab chooses which table a shared command, such as the archived rule, acts on.
      form.PageControl1->setCurrentIndex(c.tab);
      (form.*c.command)();
      // Before the rebuild packs them away.
      out = OutgoingSubjects();
      rec = ReceivedSenders();
    });
    // One box asks and one reports the count.
    ASSERT_EQ(fakes_.messages.Boxes().size(), 2u);
    EXPECT_EQ(fakes_.messages.Boxes()[0].Text, c.question);
    EXPECT_EQ(fakes_.messages.Boxes()[0].Caption, c.caption);
    EXPECT_EQ(out, c.keptOut);
    EXPECT_EQ(rec, c.keptRec);
    EXPECT_TRUE(changed_);
  }
  // The received file of the last case went; the missing one was no obstacle.
  EXPECT_FALSE(Exists(receive_ + "REC00001.QFF"));
}

// The value typed in the conditions dialog is matched as text. Partial finds it anywhere, ignoring
// case, and exact needs the whole value. hostile holds quotes, a bracket and an expression
// fragment, and only the row holding it is deleted.
TEST_F(CleanupTest, TextMatchesBindTheTypedValue) {
  const std::string hostile = "a\"b'c]d .or. .T.";
  struct Case {
    const char *name;
    int tab;
    const char *radio;
    const char *edit;
    std::string typed;
    bool exact;
    std::vector<std::string> deleted;
  };
  // Partial 555 hits both 555 numbers, while exact 555 0100 hits only Ann's. Exact "ann" hits Ann
  // but not Joanne.
  const Case cases[] = {
      {"from partial", 1, "rFrom", "FaxFROM", "acme", false, {"ACME Corp", " acme"}},
      {"from exact", 1, "rFrom", "FaxFROM", "  acme ", true, {" acme"}},
      {"recipient partial", 0, "rRecipient", "FaxRECIPIENT", "ann", false, {"Ann", "Joanne"}},
      {"recipient exact", 0, "rRecipient", "FaxRECIPIENT", "ann", true, {"Ann"}},
      {"phone partial", 0, "rPhone", "FaxPHONE", "555", false, {"Ann", "Joanne"}},
      {"phone exact", 0, "rPhone", "FaxPHONE", "555 0100", true, {"Ann"}},
      {"quotes exact", 0, "rRecipient", "FaxRECIPIENT", hostile, true, {hostile}},
      {"quotes partial", 0, "rRecipient", "FaxRECIPIENT", "'c] ", false, {hostile}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    fakes_.messages.Records.clear();
    // Four outgoing rows, one of them holding hostile, and three received senders.
    for (auto [to, phone] : {std::pair<std::string, std::string>{"Ann", "555 0100"},
                             {"Joanne", "555 0199"},
                             {hostile, "1"},
                             {"Bob", "777"}}) {
      TOutgoingFaxRecord r = Fax(to, "");
      r.recipient = to;
      r.phone = phone;
      AddOutgoing(r);
    }
    for (const char *from : {"ACME Corp", " acme", "Other"})
      AddReceived(Rec(from, ""));
    // Finds the radio and edit by object name, checks the radio can be chosen, fills in the value
    // and returns whatever result the OK click left.
    answers_["TDeleteForConditions"] = [&c](QDialog &d) {
      auto &dlg = static_cast<TDeleteForConditions &>(d);
      auto *radio = dlg.findChild<QRadioButton *>(c.radio);
      EXPECT_TRUE(radio->isEnabled());
      radio->setChecked(true);
      dlg.findChild<QLineEdit *>(c.edit)->setText(QString::fromStdString(c.typed));
      dlg.ExactMatch->setChecked(c.exact);
      dlg.OKButton->click();
      return d.result();
    };
    fakes_.messages.Script(platform::IDYES);
    std::vector<std::string> before, after;
    RunTool([&](TDMForm &form) {
      form.PageControl1->setCurrentIndex(c.tab);
      // Both lists are taken inside the form, before the rebuild runs.
      before = c.tab == 0 ? OutgoingSubjects() : ReceivedSenders();
      form.mnuDeleteAllFaxesMeetingCertainConditions->trigger();
      after = c.tab == 0 ? OutgoingSubjects() : ReceivedSenders();
    });
    // The deleted rows are those of before that are missing from after, in before's order.
    std::vector<std::string> deleted;
    for (const auto &row : before)
      if (std::find(after.begin(), after.end(), row) == after.end())
        deleted.push_back(row);
    std::vector<std::string> expected;
    for (const auto &row : c.deleted)
      expected.push_back(c.tab == 1 ? xbase::TrimRight(row) : row);
    EXPECT_EQ(deleted, expected);
    ASSERT_EQ(fakes_.messages.Boxes().size(), 2u);
    EXPECT_EQ(fakes_.messages.Boxes()[0].Text,
              "Are you sure you wish to delete all faxes matching this criteria?");
    EXPECT_EQ(fakes_.messages.Boxes()[0].Caption, "VERIFY DELETE");
    // The report's count equals the number of rows the case expects deleted.
    EXPECT_EQ(fakes_.messages.Boxes()[1].Text, std::to_string(c.deleted.size()) + " deleted.");
  }
}

// The dialog is preset from the tab and the grid's current row. On the outgoing tab From is
// disabled, Recipient is chosen, and recipient and phone are filled in. On the received tab From
// is chosen and filled, and Phone is disabled.
TEST_F(CleanupTest, TheConditionsDialogIsPresetPerTab) {
  MakeFixture();
  std::vector<std::string> seen;
  answers_["TDeleteForConditions"] = [&](QDialog &d) {
    auto &dlg = static_cast<TDeleteForConditions &>(d);
    seen.push_back(dlg.rFrom->isEnabled() ? "from on" : "from off");
    seen.push_back(dlg.rRecipient->isChecked() ? "recipient"
                   : dlg.rFrom->isChecked()    ? "from"
                                               : "?");
    seen.push_back(dlg.FaxRECIPIENT->text().toStdString() + "|" +
                   dlg.FaxPHONE->text().toStdString() + "|" + dlg.FaxFROM->text().toStdString());
    seen.push_back(dlg.FaxPHONE->isEnabled() ? "phone on" : "phone off");
    Snap(dlg, dlg.rFrom->isChecked() ? "conditions_in" : "conditions_out");
    // A blank value is refused and the dialog stays open.
    dlg.findChild<QLineEdit *>(dlg.rFrom->isChecked() ? "FaxFROM" : "FaxRECIPIENT")->setText("  ");
    dlg.OKButton->click();
    EXPECT_EQ(d.result(), 0);
    return 2;
  };
  RunTool([](TDMForm &form) {
    // Row 0 is made current so that its values are what the dialog is preset from.
    form.SendGrid->setCurrentIndex(form.FaxDataSource->index(0, 0));
    form.mnuDeleteAllFaxesMeetingCertainConditionsClick();
    form.PageControl1->setCurrentIndex(1);
    form.RecGrid->setCurrentIndex(form.RecDataSource->index(0, 0));
    form.mnuDeleteAllFaxesMeetingCertainConditionsClick();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"from off", "recipient", "Ann|555 0100|", "phone on",
                                            "from on", "from", "||Missing file", "phone off"}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Please enter a value", "Please enter a value"}));
  EXPECT_FALSE(changed_);
}

// With no received rows the incoming tab's caption says none, its grid is disabled, the Actions
// menu is off there and the sent-state items are hidden. Delete-all still asks and reports 0, and
// nothing counts as changed.
TEST_F(CleanupTest, AnEmptyTableReportsNoneAndDisablesItsGridAndActions) {
  AddOutgoing(Fax("Only", ""));
  fakes_.messages.Script(platform::IDYES);
  RunTool([](TDMForm &form) {
    EXPECT_EQ(form.PageControl1->tabText(1).toStdString(), "Incoming Faxes (none)");
    EXPECT_FALSE(form.RecGrid->isEnabled());
    EXPECT_TRUE(form.mnuActions->menuAction()->isEnabled()) << "outgoing tab";
    EXPECT_TRUE(form.mnuDeleteAllthatHaveBeenSent->isVisible());
    form.PageControl1->setCurrentIndex(1);
    EXPECT_FALSE(form.mnuActions->menuAction()->isEnabled());
    EXPECT_FALSE(form.mnuDeleteAllthatHaveBeenSent->isVisible());
    EXPECT_FALSE(form.mnuDeleteAllThatHaveNOTBeenSent->isVisible());
    form.DeleteAllFaxes1Click();
    // The empty grid offers no context menu either.
    EXPECT_EQ(form.RecGrid->contextMenuPolicy(), Qt::NoContextMenu);
  });
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Delete all received faxes ? (action is permanent)", "0 deleted."}));
  EXPECT_FALSE(changed_);
}

// A file that a kept row names stays; one shared only by rows deleted in the
// same run goes.
TEST_F(CleanupTest, AFileAKeptRowNamesStays) {
  // B is not archived and names FAX00007 in lower case, so names compare without case and that
  // file stays. C and D are both deleted, so FAX00008 goes. A, C and D make the 3 deleted.
  WriteFile(send_ + "FAX00007.QFF", "shared with a kept row");
  WriteFile(send_ + "FAX00008.QFF", "shared by two deleted rows");
  for (auto [subject, doc, archived] :
       {std::tuple{"A", "FAX00007.QFF", true}, std::tuple{"B", "fax00007.qff", false},
        std::tuple{"C", "FAX00008.QFF", true}, std::tuple{"D", "FAX00008.QFF", true}}) {
    TOutgoingFaxRecord r = Fax(subject, doc);
    r.archived = archived;
    AddOutgoing(r);
  }
  fakes_.messages.Script(platform::IDYES);
  RunTool([](TDMForm &form) { form.mnuDeleteAllArchivedFaxesClick(); });
  EXPECT_EQ(BoxTexts().back(), "3 deleted.");
  EXPECT_TRUE(Exists(send_ + "FAX00007.QFF"));
  EXPECT_FALSE(Exists(send_ + "FAX00008.QFF"));
}

// The toggle command deletes the current row after IDYES and makes the next row in list order
// current.
TEST_F(CleanupTest, TheCurrentFaxGoesAndTheNextBecomesCurrent) {
  MakeFixture();
  fakes_.messages.Script(platform::IDYES);
  fakes_.messages.Script(platform::IDYES);
  std::vector<std::string> currents;
  RunTool([&](TDMForm &form) {
    xbase::Table &t = form.FaxTable;
    t.GoToRecord(2); // "February", in the list's order (newest first) before "Early"
    // February goes, and Early, next in the list, becomes current.
    form.mnuToggleDeletedState->trigger();
    currents.push_back(t.FieldByName("SUBJECT").AsString());
    // A double click on a "Deleted?" cell does the same; on other cells nothing.
    const int row = form.FaxDataSource->CurrentRow();
    EXPECT_EQ(form.FaxDataSource->headerData(0, Qt::Horizontal).toString(), "Deleted?");
    EXPECT_EQ(form.FaxDataSource->headerData(1, Qt::Horizontal).toString(), "Archived?");
    // Column 2 is not the Deleted? column, so this double click does nothing. The next one, on
    // column 0, deletes Early, and Unsent becomes current.
    emit form.SendGrid->doubleClicked(form.FaxDataSource->index(row, 2));
    emit form.SendGrid->doubleClicked(form.FaxDataSource->index(row, 0));
    currents.push_back(t.FieldByName("SUBJECT").AsString());
  });
  EXPECT_EQ(currents, (std::vector<std::string>{"Early", "Unsent"}));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Delete this fax? (action is permanent)",
                                                  "Delete this fax? (action is permanent)"}));
  // Both deleted faxes take their files with them, Early's cover and .fcd included.
  for (const char *gone : {"FAX00001.QFF", "FAX00000.QFF", "COV00000.QFF", "COV00000.fcd"})
    EXPECT_FALSE(Exists(send_ + gone)) << gone;
  EXPECT_TRUE(Exists(send_ + "FAX00002.QFF"));
  EXPECT_EQ(OutgoingSubjects(), (std::vector<std::string>{"Later", "Unsent"}));
}

// The help button hands its context id to the help service, and the fake records it.
TEST_F(CleanupTest, HelpShowsItsTopic) {
  RunTool([](TDMForm &form) {
    form.Helpbutton->click();
    EXPECT_EQ(form.windowTitle(), "Fax Log Cleanup Utility");
    EXPECT_EQ(form.mnuToggleDeletedState->shortcut(), QKeySequence("Ctrl+X"));
  });
  EXPECT_EQ(fakes_.help.Contexts, std::vector<int>{21071});
}

// Both dialogs share their Ok and Cancel: Ok is the default, a click on
// Cancel closes either with 2.
TEST(CleanupDialogsTest, CancelClosesEitherDialog) {
  // For either class, Cancel sets result 2 and hides the dialog.
  TDateSelector selector;
  TDeleteForConditions conditions;
  for (QDialog *dialog : {static_cast<QDialog *>(&selector), static_cast<QDialog *>(&conditions)}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(dialog->findChild<QPushButton *>("OKButton")->isDefault());
    QTest::mouseClick(dialog->findChild<QPushButton *>("CancelButton"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), 2);
    EXPECT_FALSE(dialog->isVisible());
  }
}

// Month() and Year() stay -1 until the dialog is first shown. A date set before show is picked up
// on showing, and the panel then spells it out.
TEST(DateSelectorTest, ButtonsMoveTheCalendarAndThePanelShowsTheDate) {
  TDateSelector selector;
  EXPECT_EQ(selector.windowTitle(), "Select Date");
  EXPECT_EQ(selector.Month(), -1);
  EXPECT_EQ(selector.Calendar->firstDayOfWeek(), Qt::Sunday);
  selector.Calendar->setSelectedDate(QDate(1999, 12, 31));
  EXPECT_EQ(selector.Year(), -1) << "ignored until the first activation";
  selector.show();
  EXPECT_EQ(selector.ShowDatePanel->Caption(), "Friday, December 31, 1999");
  // Each button moves from the date the last step left. A month back from 1998-12-31 clamps to
  // November 30, and the day stays 30 from then on. Today ends on the current date, so Month()
  // then gives the current month.
  const struct {
    QPushButton *button;
    const char *caption;
    const char *hint;
    QDate after;
  } steps[] = {
      {selector.PrevYear, "Year-", "Show the previous year", QDate(1998, 12, 31)},
      {selector.PrevMonth, "Month-", "Show the previous month", QDate(1998, 11, 30)},
      {selector.NextMonth, "Month +", "Show the next month", QDate(1998, 12, 30)},
      {selector.NextYear, "Year+", "Show the next year", QDate(1999, 12, 30)},
      {selector.DoCurrentDate, "Today", "Show today's date", QDate::currentDate()},
  };
  for (const auto &s : steps) {
    EXPECT_EQ(s.button->text(), s.caption);
    EXPECT_EQ(s.button->toolTip(), s.hint);
    s.button->click();
    EXPECT_EQ(selector.Date(), s.after) << s.caption;
  }
  EXPECT_EQ(selector.Month(), QDate::currentDate().month());
  EXPECT_TRUE(selector.OKButton->isDefault());
  // Activating a date on the calendar, as a double click does, accepts the dialog with result 1.
  emit selector.Calendar->activated(QDate::currentDate());
  EXPECT_EQ(selector.result(), 1) << "a double click is Ok";
}
