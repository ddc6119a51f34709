// Dates of the table engine and their text forms, and the text helpers
// (upper case, trims, UTF-8 cuts, padded compares) the engine shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {

// A calendar date; the empty date (all zero) sorts below every real date.
struct Date {
  int year = 0;  // 0 for the empty date
  int month = 0; // 1 to 12
  int day = 0;   // 1 to 31

  bool IsEmpty() const { return year == 0; }
  // yyyymmdd as a number, 0 for the empty date: orders dates.
  int Serial() const { return IsEmpty() ? 0 : year * 10000 + month * 100 + day; }
  friend bool operator==(const Date &a, const Date &b) { return a.Serial() == b.Serial(); }
  friend auto operator<=>(const Date &a, const Date &b) { return a.Serial() <=> b.Serial(); }
};

bool IsValidDate(int year, int month, int day);
// "YYYYMMDD", or 8 blanks for the empty date.
std::string DateToDtos(const Date &date);
// Reads "YYYYMMDD"; blanks or anything unreadable give the empty date.
Date DateFromDtos(std::string_view text);
// Month/day/four-digit year with any non-digit separators, else the empty date.
Date DateFromCtod(std::string_view text);
// "MM/DD/YYYY" (century on), blanks for the empty date.
std::string DateToText(const Date &date);
Date Today();

// Upper case of the Windows-1252 letters (ASCII, the Latin-1 letters, oe, s and z
// with caron, y with diaeresis) in UTF-8 text; every other character is kept.
std::string Upper(std::string_view text);

// Upper case of ASCII letters only: names of fields, tags and keywords.
std::string UpperAscii(std::string_view text);

std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimBoth(std::string_view text);

// The longest prefix of UTF-8 text that fits in maxBytes without splitting a character.
std::string_view Utf8Cut(std::string_view text, std::size_t maxBytes);

// Byte comparison with the shorter side padded with blanks (xBase ordering of text).
int ComparePadded(std::string_view a, std::string_view b);

} // namespace xbase
