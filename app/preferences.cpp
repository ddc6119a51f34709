// The Preferences wizard's controls filled from the settings and copied back,
// one rule per kind of control.
#include "app/preferences.h"

#include <cctype>
#include <cstdint>

#include "app/app_utils.h"

namespace app {
namespace {

using TRows = std::vector<std::string>;

// Settings to controls, one function per kind.
int ItemFromValue(int value, int items, const TRows &) {
  // A value outside 0 to items-1 selects no item (-1).
  return value >= 0 && value < items ? value : -1;
}
// Rings are stored from 1: ring 3 selects item 2, while ring 0 or 9 with 8 items selects none.
int RingFromValue(int ring, int rings, const TRows &rows) {
  return ItemFromValue(ring - 1, rings, rows);
}
int RateFromValue(int bps, int, const TRows &) { return BpsToListIndex(bps); }
std::string NumberFromValue(int value, int, const TRows &) { return std::to_string(value); }
std::string TextFromValue(const std::string &value, int, const TRows &) { return value; }
bool CheckFromValue(bool value, int, const TRows &) { return value; }
int PrinterFromValue(const std::string &value, int, const TRows &rows) {
  return ReceiptPrinterRow(rows, value);
}

// Controls to settings; a group or list left without an item keeps what was stored.
int ValueFromItem(int item, int items, int stored, const TRows &) {
  // An item out of range, including -1, keeps the stored value.
  return item >= 0 && item < items ? item : stored;
}
int ValueFromRing(int item, int rings, int stored, const TRows &) {
  // Item 2 stores ring 3.
  return item >= 0 && item < rings ? item + 1 : stored;
}
int ValueFromRate(int position, int, int, const TRows &) { return ListIndexToBps(position); }
// May throw EConvertError; CopyControlsToSettings checks both number fields before anything is
// copied.
int ValueFromNumber(const std::string &text, int, int, const TRows &) { return StrToInt(text); }
std::string ValueFromText(const std::string &text, int, const std::string &, const TRows &) {
  return text;
}
bool ValueFromCheck(bool checked, int, bool, const TRows &) { return checked; }
std::string ValueFromPrinter(int row, int, const std::string &stored, const TRows &rows) {
  // A row outside the list keeps the stored printer.
  if (row < 0 || row >= static_cast<int>(rows.size()))
    return stored;
  return ReceiptPrinterToStore(rows[static_cast<std::size_t>(row)]);
}

} // namespace

std::vector<std::string> ReceiptPrinterRows(const std::vector<std::string> &printers) {
  // Row 0 is always the default printer; the system's printers follow in the order given.
  std::vector<std::string> rows{DefaultWindowsPrinter};
  rows.insert(rows.end(), printers.begin(), printers.end());
  return rows;
}

int ReceiptPrinterRow(const std::vector<std::string> &rows, const std::string &stored) {
  // The first exact, case-sensitive match wins.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] == stored)
      return static_cast<int>(i);
  return 0;
}

std::string ReceiptPrinterToStore(const std::string &row) {
  std::string upper = row;
  for (char &c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Any row whose upper-cased name contains QUORVAFAX is stored as the default printer.
  return upper.find("QUORVAFAX") != std::string::npos ? DefaultWindowsPrinter : row;
}

int StrToInt(const std::string &text) {
  auto fail = [&text]() -> int {
    throw EConvertError("'" + text + "' is not a valid integer value");
  };
  // Only ' ' is trimmed, from both ends; tabs make the text invalid.
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == ' ')
    ++i;
  while (end > i && text[end - 1] == ' ')
    --end;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  // Text with no digits, such as "" or "-", is refused.
  if (i == end)
    return fail();
  std::int64_t value = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return fail();
    value = value * 10 + (text[i] - '0');
    // The limit 2147483648 is checked after every digit, so the sum never overflows and
    // -2147483648 is still accepted.
    if (value > 0x80000000LL)
      return fail();
  }
  if (negative)
    value = -value;
  // A positive 2147483648 passes the loop but is refused here.
  if (value > 0x7FFFFFFFLL)
    return fail();
  return static_cast<int>(value);
}

TPreferenceControls ControlsFromSettings(const TAppSettings &s,
                                         const std::vector<std::string> &printerRows) {
  TPreferenceControls c;
// Each entry expands to one assignment, e.g. c.ComPort = ItemFromValue(s.ComPort, 6, printerRows).
#define QV_FILL_CONTROL(control, kind, field, items)                                               \
  c.control = kind##FromValue(s.field, items, printerRows);
  QV_PREFERENCE_CONTROLS(QV_FILL_CONTROL)
#undef QV_FILL_CONTROL
  return c;
}

void CopyControlsToSettings(const TPreferenceControls &c,
                            const std::vector<std::string> &printerRows, TAppSettings &s) {
  // The whole numbers are the only controls that can refuse: check them first
  // so a refusal changes nothing.
  StrToInt(c.DialAttempts);
  StrToInt(c.RetryWait);
  // Work goes into a copy whose stored values come from s, and s is replaced only at the end.
  TAppSettings out = s;
#define QV_COPY_CONTROL(control, kind, field, items)                                               \
  out.field = ValueFrom##kind(c.control, items, s.field, printerRows);
  QV_PREFERENCE_CONTROLS(QV_COPY_CONTROL)
#undef QV_COPY_CONTROL
  s = out;
}

} // namespace app
