// The main window's Send command: checking the selected fax's files, running
// the send dialog and storing its result and date sent in the row.
#include "app_ui/main_screen.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <ctime>

#include "app/app_utils.h"
#include "app/fax_records.h"
#include "app/fax_tables.h"
#include "app/settings.h"
#include "app_ui/send_fax_form.h"
#include "platform/date_time.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"
#include "platform/tick_source.h"

// The send command: the current outgoing fax through the send dialog, and its
// outcome stored in the row.
namespace app {
namespace {

QString Q(const std::string &text) { return QString::fromStdString(text); }

xbase::Date TodayOnTheClock(std::chrono::system_clock::time_point now) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The outcome of the dialog's last attempt, until the row holds it.
struct TSendOutcome {
  std::string result;
  std::chrono::system_clock::time_point ended;
  bool stored = true;
};

// Moves back to the row the command was given for; errors are ignored.
void ReturnTo(xbase::Table &table, int recNo) {
  try {
    if (recNo > 0 && recNo <= table.RecCount())
      table.GoToRecord(recNo);
  } catch (const std::exception &) {
  }
}

// Writes the outcome into the current row being edited: the result, and the
// day and time the call ended when the fax went.
void SetOutcomeFields(xbase::Table &table, const TSendOutcome &outcome) {
  if (!TrimSpaces(outcome.result).empty())
    table.FieldByName("LASTRESULT").SetAsString(outcome.result);
  if (IsSentResult(outcome.result)) {
    table.FieldByName("DATESENT").SetAsDate(TodayOnTheClock(outcome.ended));
    table.FieldByName("TIMESENT").SetAsString(platform::FormatLocalTime("%H:%M", outcome.ended));
  }
}

// Edits the row, lets change set its fields and posts it; nothing is kept of
// a change that fails.
template <class F> void ChangeRow(xbase::Table &table, int recNo, F change) {
  ReturnTo(table, recNo);
  table.Edit();
  try {
    change();
    table.Post();
  } catch (...) {
    table.Cancel();
    throw;
  }
}

// The status text and the cursor come back however the command ends.
class TSendCommandScope {
public:
  explicit TSendCommandScope(QLabel *status) : status_(status) {}
  ~TSendCommandScope() {
    SetHourglass(false);
    status_->clear();
  }

private:
  QLabel *status_;
};

} // namespace

void TMainScreen::SendButtonClick() {
  if (ReceiveModeOn) {
    InfoBox("You are in Fax Receive mode. You cannot send\nwhile in Fax Receive mode. Click the "
            "Stop button to end\nFax Receive mode");
    return;
  }
  if (NoteBook->currentIndex() != 0) {
    InfoBox("Please switch to the Outgoing Faxes tab\nand highlight a fax to send");
    return;
  }
  if (!FaxTable.Active() || FaxTable.QueryRecCount() == 0 ||
      FaxTable.RecNo() == FaxTable.RecCount() + 1) {
    MessageBeep(0);
    return;
  }
  const int recNo = FaxTable.RecNo();
  TSendCommandScope scope(Status);
  try {
    Status->setText("Preparing fax files...");
    QCoreApplication::processEvents();
    const TOutgoingFaxRecord row = ReadOutgoingRecord(FaxTable);
    const bool hasBody = !TrimSpaces(row.faxDoc).empty();
    const bool hasCover = !TrimSpaces(row.faxCover).empty();
    if (!hasBody && !hasCover) {
      InfoBox("Error opening fax file");
      return;
    }
    // Every file the row names goes out, or nothing does: a cover sent alone
    // for a lost body would be reported as the fax sent.
    if (std::string problem = OutgoingFaxFilesProblem(row.faxDoc, row.faxCover); !problem.empty()) {
      InfoBox("Error opening fax file\n" + problem);
      return;
    }
    const std::string body = RecordFilePath(GetSendDir(), row.faxDoc).value_or("");
    const std::string cover = RecordFilePath(GetSendDir(), row.faxCover).value_or("");
    // A cover alone is the whole fax.
    const std::string documentPath = hasBody ? body : cover;
    const std::string coverPath = hasBody ? cover : "";

    Status->setText("Preparing Send Fax form...");
    QCoreApplication::processEvents();
    TSendOutcome outcome;
    std::string number;
    {
      TSendFaxForm form(this);
      // Stored as each call ends, while its result box is still to come: a
      // program that ends before the dialog closes keeps the row's outcome.
      form.OnAttemptEnded = [&](const std::string &result) {
        outcome = {result, platform::Ticks().WallNow(), false};
        try {
          ChangeRow(FaxTable, recNo, [&] { SetOutcomeFields(FaxTable, outcome); });
          outcome.stored = true;
        } catch (const std::exception &e) {
          platform::ShowErrorMessage(e.what());
        }
      };
      platform::CenterForm(&form);
      form.DocumentPath = documentPath;
      form.CoverPath = coverPath;
      form.ToLabel->setText(Q(row.recipient));
      form.Subjectlabel->setText(Q(row.subject));
      form.PhoneNumber = row.phone;
      form.QfxComPort1->SetComNumber(static_cast<std::uint16_t>(AppSettings.ComPort + 1));
      form.sfDialPrefix->setText(Q(AppSettings.DialPrefix));
      form.sfDialsuffix->setText(Q(AppSettings.DialSuffix));
      form.DisablePrefix->setChecked(AppSettings.PrefixDisable);
      form.DisableSuffix->setChecked(AppSettings.SuffixDisable);
      platform::CenterForm(&form);
      ButtonBar->setEnabled(true);
      platform::RunModal(form);

      number = form.sfPhoneNumber->text().toStdString();
      AppSettings.DialPrefix = form.sfDialPrefix->text().toStdString();
      AppSettings.DialSuffix = form.sfDialsuffix->text().toStdString();
      AppSettings.PrefixDisable = form.DisablePrefix->isChecked();
      AppSettings.SuffixDisable = form.DisableSuffix->isChecked();
      SaveSettings();
    }

    ChangeRow(FaxTable, recNo, [&] {
      // An outcome the row could not take when the call ended goes in now.
      if (!outcome.stored)
        SetOutcomeFields(FaxTable, outcome);
      // A number the dialog would refuse to dial is not kept over the row's.
      if (IsStorableNumber(number))
        FaxTable.FieldByName("PHONE").SetAsString(number);
    });
  } catch (const std::exception &e) {
    // The default error display, as for any command.
    platform::ShowErrorMessage(e.what());
  }
}

} // namespace app
