// The locale's Qt date and time formats turned into strftime formats.
#include "platform/qt/qt_date_time.h"

#include <QLocale>

namespace platform {
namespace {

// One Qt format token and its strftime replacement; an empty replacement drops the token from the
// output.
struct TToken {
  const char *qt;
  const char *strftime;
};

// Longest first, so "dddd" is not read as "dd" twice.
constexpr TToken kTokens[] = {
    {"dddd", "%A"}, {"ddd", "%a"}, {"dd", "%d"}, {"d", "%-d"},   {"MMMM", "%B"},
    {"MMM", "%b"},  {"MM", "%m"},  {"M", "%-m"}, {"yyyy", "%Y"}, {"yy", "%y"},
    {"HH", "%H"},   {"H", "%-H"},  {"hh", "%I"}, {"h", "%-I"},   {"mm", "%M"},
    {"m", "%-M"},   {"ss", "%S"},  {"s", "%-S"}, {"AP", "%p"},   {"ap", "%P"},
    {"A", "%p"},    {"a", "%P"},   {"zzz", ""},  {"z", ""},      {"t", ""},
};

} // namespace

// Scans left to right: quoted text is copied, otherwise the first kTokens entry matching at the
// position is replaced, otherwise the character is copied. For example, "h:mm AP" gives "%-I:%M
// %p": "hh" fails and "h" matches, ':' is copied, "mm" becomes "%M", the blank is copied and "AP"
// becomes "%p".
std::string QtFormatToStrftime(const QString &qtFormat) {
  const std::string in = qtFormat.toStdString();
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c == '\'') {
      // '' is a quote; 'text' is literal text.
      if (i + 1 < in.size() && in[i + 1] == '\'') {
        out += '\'';
        i += 2;
        continue;
      }
      // An unclosed quote makes the rest of the format literal text.
      std::size_t end = in.find('\'', i + 1);
      std::string literal =
          in.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      for (char l : literal)
        out += l == '%' ? std::string("%%") : std::string(1, l);
      i = end == std::string::npos ? in.size() : end + 1;
      continue;
    }
    bool matched = false;
    for (const TToken &token : kTokens) {
      std::size_t len = std::char_traits<char>::length(token.qt);
      if (in.compare(i, len, token.qt) == 0) {
        out += token.strftime;
        i += len;
        matched = true;
        break;
      }
    }
    if (matched)
      continue;
    // A lone '%' is doubled so strftime prints it rather than reading a conversion.
    out += c == '%' ? std::string("%%") : std::string(1, c);
    ++i;
  }
  // A format that dropped a time zone keeps no trailing blank.
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

// Reads the system locale afresh on each call, so calling again picks up a changed locale.
void InstallLocaleDateTimeFormats() {
  QLocale locale = QLocale::system();
  TDateTimeFormats formats;
  formats.ShortDate = QtFormatToStrftime(locale.dateFormat(QLocale::ShortFormat));
  formats.LongTime = QtFormatToStrftime(locale.timeFormat(QLocale::LongFormat));
  formats.ShortTime = QtFormatToStrftime(locale.timeFormat(QLocale::ShortFormat));
  formats.LongDate = QtFormatToStrftime(locale.dateFormat(QLocale::LongFormat));
  SetDateTimeFormats(formats);
}

} // namespace platform
