// Date checks and conversions, and the engine's case, trim, cut and compare
// helpers.
#include "xbase/values.h"

#include <cstdio>
#include <ctime>

namespace xbase {

// Converts between the engine's Date and its two text forms, stored "YYYYMMDD" and shown
// month/day/year, and holds the shared text helpers. Both readers check their result with
// IsValidDate and give the empty date on any failure, so callers test IsEmpty instead of handling
// errors. Upper and Utf8Cut work on UTF-8 bytes; the trims and ComparePadded deal only in blanks.
bool IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
    return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Leap rule: 2000 is leap and 1900 is not, so February 29 of 1900 gets last 28 and fails.
  int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

std::string DateToDtos(const Date &date) {
  if (date.IsEmpty())
    return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", date.year, date.month, date.day);
  return buf;
}

Date DateFromDtos(std::string_view text) {
  // Any blank among the eight characters also fails the digit test, so a blank date field reads as
  // the empty date.
  if (text.size() < 8)
    return {};
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return {};
    v[i] = text[i] - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int m = v[4] * 10 + v[5];
  int d = v[6] * 10 + v[7];
  if (!IsValidDate(y, m, d))
    return {};
  return {y, m, d};
}

Date DateFromCtod(std::string_view text) {
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int n = 0;
  std::size_t i = 0;
  while (i < text.size() && n < 3) {
    if (text[i] >= '0' && text[i] <= '9') {
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Only the first five digits of a group add to parts, so a long run cannot overflow, but
        // digits counts them all; the year must have exactly four. "12/31/1999" gives 12, 31,
        // 1999, while "2/3/99" fails.
        if (digits[n] < 5)
          parts[n] = parts[n] * 10 + (text[i] - '0');
        ++digits[n];
        ++i;
      }
      ++n;
    } else {
      ++i;
    }
  }
  if (n != 3 || digits[2] != 4 || !IsValidDate(parts[2], parts[0], parts[1]))
    return {};
  return {parts[2], parts[0], parts[1]};
}

std::string DateToText(const Date &date) {
  if (date.IsEmpty())
    return std::string(10, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", date.month, date.day, date.year);
  return buf;
}

Date Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string Upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 32);
      continue;
    }
    // Decodes a two-byte UTF-8 sequence: five bits from the lead byte, six from the next. "é" is
    // C3 A9: cp 0xE9 becomes 0xC9, written back as C3 89.
    if (i + 1 < text.size()) {
      auto c2 = static_cast<unsigned char>(text[i + 1]);
      unsigned cp = ((c & 0x1F) << 6) | (c2 & 0x3F);
      unsigned up = cp;
      if (c >= 0xC2 && c <= 0xC5 && (c2 & 0xC0) == 0x80) {
        if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
          up = cp - 0x20; // Latin-1 small letters
        else if (cp == 0xFF)
          up = 0x178; // y diaeresis
        else if (cp == 0x153 || cp == 0x161 || cp == 0x17E)
          up = cp - 1; // oe, s caron, z caron
      }
      // Only a changed letter consumes the second byte; otherwise the lead byte is copied and the
      // next byte gets its own pass.
      if (up != cp) {
        out += static_cast<char>(0xC0 | (up >> 6));
        out += static_cast<char>(0x80 | (up & 0x3F));
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return out;
}

std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ')
    --end;
  return std::string(text.substr(0, end));
}

std::string TrimLeft(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ')
    ++start;
  return std::string(text.substr(start));
}

std::string TrimBoth(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::string_view Utf8Cut(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes)
    return text;
  std::size_t end = maxBytes;
  // Step back over continuation bytes to the start of the character that did not fit.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

int ComparePadded(std::string_view a, std::string_view b) {
  // Padding makes "AB" equal "AB  "; unsigned bytes sort UTF-8 letters after ASCII.
  std::size_t n = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  return 0;
}

} // namespace xbase
