// The date and time formats in force, and local times formatted with them.
#include "platform/date_time.h"

#include <ctime>
#include <mutex>

#include "platform/tick_source.h"

namespace platform {
namespace {

// Every read and write of the format set goes through this mutex, so another thread sees a whole
// set; FormatLocalTime itself runs outside it.
std::mutex formatsMutex;

// A function-local static is built with the defaults on first use, so a call made during another
// static initialiser still finds it ready.
TDateTimeFormats &Formats() {
  static TDateTimeFormats formats;
  return formats;
}

// which picks one member of the set; that string is copied under the lock and formatted after it
// is released, so a concurrent SetDateTimeFormats cannot change it mid-format.
std::string Format(std::string TDateTimeFormats::*which,
                   std::chrono::system_clock::time_point when) {
  std::string format;
  {
    std::lock_guard<std::mutex> hold(formatsMutex);
    format = Formats().*which;
  }
  return FormatLocalTime(format, when);
}

} // namespace

TDateTimeFormats SetDateTimeFormats(const TDateTimeFormats &formats) {
  std::lock_guard<std::mutex> hold(formatsMutex);
  // Copy and replace happen under one lock, so the returned set is exactly the one replaced.
  TDateTimeFormats previous = Formats();
  Formats() = formats;
  return previous;
}

TDateTimeFormats DateTimeFormats() {
  std::lock_guard<std::mutex> hold(formatsMutex);
  return Formats();
}

std::string FormatLocalTime(const std::string &format, std::chrono::system_clock::time_point when) {
  if (format.empty())
    return {};
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // A time localtime_r cannot convert gives empty text rather than a throw.
  if (localtime_r(&seconds, &local) == nullptr)
    return {};
  // strftime gives 0 both for "too small" and for an empty result; grow a few
  // times, then accept the empty text.
  for (std::size_t size = 64; size <= 4096; size *= 4) {
    // The sizes tried are 64, 256, 1024 and 4096; n excludes the terminating zero.
    std::string out(size, '\0');
    std::size_t n = std::strftime(out.data(), out.size(), format.c_str(), &local);
    if (n > 0) {
      out.resize(n);
      return out;
    }
  }
  return {};
}

std::string DateToStr(std::chrono::system_clock::time_point when) {
  return Format(&TDateTimeFormats::ShortDate, when);
}

std::string TimeToStr(std::chrono::system_clock::time_point when) {
  return Format(&TDateTimeFormats::LongTime, when);
}

std::string ShortTimeToStr(std::chrono::system_clock::time_point when) {
  return Format(&TDateTimeFormats::ShortTime, when);
}

std::string DateTimeToStr(std::chrono::system_clock::time_point when) {
  // ShortDate and LongTime joined by one blank, each fetched with its own lock.
  return DateToStr(when) + " " + TimeToStr(when);
}

std::string LongDateToStr(std::chrono::system_clock::time_point when) {
  return Format(&TDateTimeFormats::LongDate, when);
}

// Each reads the wall clock once; DateTimeToStr() hands that single instant to both halves.
std::string DateToStr() { return DateToStr(Ticks().WallNow()); }
std::string LongDateToStr() { return LongDateToStr(Ticks().WallNow()); }
std::string TimeToStr() { return TimeToStr(Ticks().WallNow()); }
std::string ShortTimeToStr() { return ShortTimeToStr(Ticks().WallNow()); }
std::string DateTimeToStr() { return DateTimeToStr(Ticks().WallNow()); }

} // namespace platform
