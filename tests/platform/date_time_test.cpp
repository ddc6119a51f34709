// Date and time texts in the C locale, in installed formats and at any length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/date_time.h"
#include "platform/tick_source.h"

namespace platform {
namespace {

// 2026-12-25 14:05:09 in UTC; the tests run with TZ=UTC.
std::chrono::system_clock::time_point Christmas() {
  return std::chrono::system_clock::from_time_t(1798207509);
}

class DateTime : public ::testing::Test {
protected:
  // Setting TZ and calling tzset makes local time equal UTC; SetDateTimeFormats returns the
  // formats it replaces, and TearDown restores them.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    saved_ = SetDateTimeFormats(TDateTimeFormats{});
  }
  void TearDown() override { SetDateTimeFormats(saved_); }
  TDateTimeFormats saved_;
};

TEST_F(DateTime, DefaultFormatsInTheCLocale) {
  EXPECT_EQ(DateToStr(Christmas()), "12/25/26");
  EXPECT_EQ(TimeToStr(Christmas()), "14:05:09");
  EXPECT_EQ(ShortTimeToStr(Christmas()), "14:05");
  EXPECT_EQ(DateTimeToStr(Christmas()), "12/25/26 14:05:09");
  EXPECT_EQ(LongDateToStr(Christmas()), "Friday, December 25, 2026");
}

TEST_F(DateTime, InstalledFormatsAndTheFakeClock) {
  // An empty third format makes ShortTimeToStr return an empty text, as at 559.
  SetDateTimeFormats({"%d.%m.%Y", "%H.%M.%S", ""});
  TFakeTickSource fake;
  // While it is in scope, calls without a time read the fake clock.
  TScopedTickSource scoped(fake);
  fake.SetWallNow(Christmas());
  // 60000 ms is one minute, so 14:05:09 becomes 14.06.09 at 558.
  fake.AdvanceMs(60000);
  EXPECT_EQ(DateToStr(), "25.12.2026");
  EXPECT_EQ(TimeToStr(), "14.06.09");
  EXPECT_EQ(ShortTimeToStr(), "");
  EXPECT_EQ(DateTimeToStr(), "25.12.2026 14.06.09");
}

TEST_F(DateTime, LongResultsAreNotCut) {
  std::string format(300, 'x');
  format += "%Y";
  // The 304-character result comes back whole, not cut to a fixed buffer.
  EXPECT_EQ(FormatLocalTime(format, Christmas()), std::string(300, 'x') + "2026");
}

} // namespace
} // namespace platform
