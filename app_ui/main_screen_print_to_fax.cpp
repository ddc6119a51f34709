// qv's side of print-to-fax: importing the jobs the controller leaves in the
// outgoing folder, and the location file that tells the controller where.
#include "app_ui/main_screen.h"

#include <QCoreApplication>
#include <QTabBar>
#include <cstdio>
#include <sys/stat.h>

#include "app/app_utils.h"
#include "app/fax_tables.h"
#include "app/pd_pickup.h"
#include "app/print_to_fax_job.h"
#include "platform/files.h"
#include "platform/location_file.h"
#include "platform/space_trims.h"

namespace app {
namespace {

bool IsFile(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when a row of the outgoing table (archived ones too) already names
// qffName. The table stays on its record.
bool AlreadyImported(xbase::Table &faxTable, const std::string &qffName) {
  std::string query = faxTable.QueryExpression();
  int recNo = faxTable.RecNo();
  faxTable.Query("");
  bool found = false;
  for (int row = 0; row < faxTable.QueryRecCount() && !found; ++row)
    found = platform::SameTextNoCase(platform::TrimTrailingSpaces(faxTable.Row(row).Text("FAXDOC")),
                                     qffName);
  faxTable.Query(query);
  try {
    faxTable.GoToRecord(recNo);
  } catch (const std::exception &) {
    // Hidden by the query: the list stays where the query put it.
  }
  return found;
}

} // namespace

bool TMainScreen::ProcessExtraPDFaxFiles() {
  std::string sendDir = GetSendDir();
  bool found = false, added = false;
  for (const std::string &job : PendingJobFiles(sendDir)) {
    added = ProcessPDFaxFile(platform::JoinPath(sendDir, QffNameOfJob(sendDir, job))) || added;
    found = true;
  }
  if (found)
    FaxTableCloseAndOpen();
  // The user who printed it comes here to send it: the new fax is shown.
  if (added)
    TabSet1->setCurrentIndex(0);
  return found;
}

bool TMainScreen::ProcessPDFaxFile(const std::string &qffPath) {
  if (!IsFile(qffPath))
    return false; // the job waits for its fax
  std::string folder = qffPath.substr(0, qffPath.rfind('/') + 1);
  std::string qffName = qffPath.substr(folder.size());
  std::string jobName = qffName.substr(0, qffName.rfind('.')) + kJobExtension;
  std::optional<std::string> jobPath = platform::FindFileNoCase(folder, jobName);
  if (!jobPath)
    return false;
  // A name FAXDOC cannot hold would point the row at another file.
  if (qffName.size() > std::size_t(FaxTable.FieldByName("FAXDOC").Size()))
    return false;
  bool added = false;
  try {
    // A row for this fax exists when an earlier import could not delete the
    // job file: only the job file goes, or every activation would add a row.
    if (!AlreadyImported(FaxTable, qffName)) {
      TPrintToFaxJob job = ReadPrintToFaxJob(*jobPath);
      TOutgoingFaxRecord record;
      record.faxDoc = qffName;
      record.recipient = job.Recipient;
      record.subject = job.Subject;
      record.phone = job.Phone;
      FaxTable.Append();
      try {
        WriteOutgoingRecord(FaxTable, record);
        FaxTable.Post();
        added = true;
      } catch (...) {
        FaxTable.Cancel();
        throw;
      }
    }
    if (std::remove(jobPath->c_str()) == 0)
      QCoreApplication::processEvents();
  } catch (const std::exception &) {
    // The job file stays and is tried again at the next activation.
  }
  return added;
}

void TMainScreen::WriteZNQPDINI() {
  platform::TLocation location;
  location.OutPath = ShortPathOf(GetSendDir());
  location.Executable = ShortPathOf(QCoreApplication::applicationFilePath().toStdString());
  platform::WriteLocationFile(location);
}

} // namespace app
