// Dates and times as the user reads them: one set of formats for the fax
// header, the fax log, the print log and the program's own texts.
#pragma once

#include <chrono>
#include <string>

namespace platform {

// strftime formats. The defaults follow the C library's locale; a Qt program
// installs the user's locale formats at start-up (platform/qt/qt_date_time.h).
struct TDateTimeFormats {
  std::string ShortDate = "%x";
  std::string LongTime = "%X";
  std::string ShortTime = "%H:%M";
  std::string LongDate = "%A, %B %d, %Y";
};

// Installs formats for the whole process; returns the previous ones.
TDateTimeFormats SetDateTimeFormats(const TDateTimeFormats &formats);
TDateTimeFormats DateTimeFormats();

// Local time, no time zone shown. Without an argument: now, on the tick
// source's wall clock (so tests fix the date with a fake clock).
std::string DateToStr(std::chrono::system_clock::time_point when);
std::string TimeToStr(std::chrono::system_clock::time_point when);
std::string ShortTimeToStr(std::chrono::system_clock::time_point when);
std::string DateTimeToStr(std::chrono::system_clock::time_point when);
std::string LongDateToStr(std::chrono::system_clock::time_point when);
std::string DateToStr();
std::string TimeToStr();
std::string ShortTimeToStr();
std::string DateTimeToStr();
std::string LongDateToStr();

// Formats when with a strftime format in local time.
std::string FormatLocalTime(const std::string &format, std::chrono::system_clock::time_point when);

} // namespace platform
