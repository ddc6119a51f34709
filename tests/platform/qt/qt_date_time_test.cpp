// Qt locale formats turned into strftime formats.
#include <gtest/gtest.h>

#include "platform/qt/qt_date_time.h"

namespace platform {
namespace {

TEST(QtDateTime, LocaleFormatsBecomeStrftime) {
  // Each row pairs a Qt format with the expected strftime text: unpadded d, M and h become %-d,
  // %-m and %-I, quoted text is copied with % doubled, '' gives one quote, and t is dropped.
  struct Case {
    const char *qt;
    const char *strftime;
  } cases[] = {
      {"dd.MM.yyyy", "%d.%m.%Y"},
      {"M/d/yy", "%-m/%-d/%y"},
      {"dddd, d MMMM yyyy", "%A, %-d %B %Y"},
      {"h:mm:ss AP t", "%-I:%M:%S %p"},
      {"HH:mm", "%H:%M"},
      {"HH'h'mm", "%Hh%M"},
      {"'100%' d", "100%% %-d"},
      {"'at' HH ''", "at %H '"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(QtFormatToStrftime(QString::fromLatin1(c.qt)), c.strftime) << c.qt;
}

} // namespace
} // namespace platform
