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
    std::string result;
    std::string number;
    {
      TSendFaxForm form(this);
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

      result = form.ResultText;
      number = form.sfPhoneNumber->text().toStdString();
      AppSettings.DialPrefix = form.sfDialPrefix->text().toStdString();
      AppSettings.DialSuffix = form.sfDialsuffix->text().toStdString();
      AppSettings.PrefixDisable = form.DisablePrefix->isChecked();
      AppSettings.SuffixDisable = form.DisableSuffix->isChecked();
      SaveSettings();
    }

    try {
      if (recNo > 0 && recNo <= FaxTable.RecCount())
        FaxTable.GoToRecord(recNo);
    } catch (const std::exception &) {
    }
    FaxTable.Edit();
    try {
      if (!TrimSpaces(result).empty())
        FaxTable.FieldByName("LASTRESULT").SetAsString(result);
      // A number the dialog would refuse to dial is not kept over the row's.
      if (IsStorableNumber(number))
        FaxTable.FieldByName("PHONE").SetAsString(number);
      if (IsSentResult(result)) {
        auto now = platform::Ticks().WallNow();
        FaxTable.FieldByName("DATESENT").SetAsDate(TodayOnTheClock(now));
        FaxTable.FieldByName("TIMESENT").SetAsString(platform::FormatLocalTime("%H:%M", now));
      }
      FaxTable.Post();
    } catch (...) {
      FaxTable.Cancel();
      throw;
    }
  } catch (const std::exception &e) {
    // The default error display, as for any command.
    platform::ShowErrorMessage(e.what());
  }
}

} // namespace app
