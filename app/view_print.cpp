// Finding the fax file a record shows, and the date, time and description line
// printed above it.
#include "app/view_print.h"

#include "app/app_utils.h"
#include "app/fax_records.h"
#include "faximage/qff_join.h"
#include "platform/date_time.h"
#include "platform/space_trims.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace app {

namespace {

// "HH:MM" with a valid hour and minute.
bool ParseTime(const std::string &text, int &hour, int &minute) {
  std::string t = platform::TrimSpaces(text);
  if (t.size() != 5 || t[2] != ':')
    return false;
  for (int i : {0, 1, 3, 4})
    if (t[size_t(i)] < '0' || t[size_t(i)] > '9')
      return false;
  hour = std::stoi(t.substr(0, 2));
  minute = std::stoi(t.substr(3, 2));
  return hour < 24 && minute < 60;
}

// Raises for a blank date and for one the clock cannot hold (before 1678 or after
// 2261): such a date has no text.
std::chrono::system_clock::time_point LocalTime(const xbase::Date &date, int hour, int minute) {
  using std::chrono::system_clock;
  if (date.IsEmpty())
    throw std::range_error("no date");
  std::tm tm{};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&tm);
  constexpr auto limit =
      std::chrono::duration_cast<std::chrono::seconds>(system_clock::duration::max()).count() - 1;
  if (seconds < -limit || seconds > limit)
    throw std::range_error("date out of range");
  return system_clock::from_time_t(seconds);
}

} // namespace

TFaxFileToShow::~TFaxFileToShow() {
  if (Temporary && !Path.empty()) {
    std::error_code ec;
    std::filesystem::remove(Path, ec);
  }
}

TFaxFileToShow::TFaxFileToShow(TFaxFileToShow &&other) noexcept
    : Path(std::move(other.Path)), Temporary(other.Temporary), Problem(std::move(other.Problem)),
      Missing(other.Missing) {
  other.Path.clear();
  other.Temporary = false;
}

TFaxFileToShow FindReceivedFaxFile(const std::string &faxFile) {
  TFaxFileToShow f;
  if (!TrimSpaces(faxFile).empty())
    f.Problem = FaxFileProblem(GetReceiveDir(), faxFile, &f.Missing);
  if (f.Problem.empty())
    f.Path = RecordFilePath(GetReceiveDir(), faxFile).value_or("");
  return f;
}

TFaxFileToShow FindOutgoingFaxFile(const std::string &faxDoc, const std::string &faxCover) {
  TFaxFileToShow f;
  // A cover shown alone for a lost body would pass for the whole fax.
  f.Problem = OutgoingFaxFilesProblem(faxDoc, faxCover, &f.Missing);
  if (!f.Problem.empty())
    return f;
  std::optional<std::string> doc = RecordFilePath(GetSendDir(), faxDoc);
  std::optional<std::string> cover = RecordFilePath(GetSendDir(), faxCover);
  if (doc && cover) {
    bool joined = false;
    try {
      f.Path = UniqueAppFileName("Temp");
      f.Temporary = true;
      joined = faximage::JoinQffFiles(f.Path, *cover, *doc, &f.Problem);
    } catch (const std::exception &e) {
      f.Problem = e.what();
    }
    // A body that fails its checks would leave the cover alone in the file:
    // that is no view of the whole fax.
    if (!joined) {
      std::error_code ec;
      std::filesystem::remove(f.Path, ec);
      f.Path.clear();
      f.Temporary = false;
    }
  } else if (doc) {
    f.Path = *doc;
  } else if (cover) {
    f.Path = *cover;
  }
  return f;
}

std::string GetDatetimeAsString(bool outgoing, const xbase::Date &date, const std::string &time) {
  try {
    if (outgoing && date.IsEmpty())
      return "not sent";
    const platform::TDateTimeFormats formats = platform::DateTimeFormats();
    std::string text = platform::FormatLocalTime(formats.ShortDate, LocalTime(date, 12, 0));
    int hour = 0, minute = 0;
    if (ParseTime(time, hour, minute))
      return text + " at " +
             platform::FormatLocalTime(formats.ShortTime, LocalTime(date, hour, minute));
    return text + " at " + (outgoing ? std::string("???") : time);
  } catch (const std::exception &) {
    return {};
  }
}

std::string FaxDescription(const TOutgoingFaxRecord &record) {
  return "To: " + record.recipient +
         "             Sent: " + GetDatetimeAsString(true, record.dateSent, record.timeSent);
}

std::string FaxDescription(const TReceivedFaxRecord &record) {
  return "From: " + platform::TrimSpaces(record.from) +
         "             Received: " + GetDatetimeAsString(false, record.dateRec, record.timeRec);
}

} // namespace app
