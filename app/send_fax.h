// The send dialog's texts and rules that need no window: the settings summary,
// the page header line, the dial wait, the dial-string checks and the session
// log Lastsend.log with the serial-trace user entries.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"

namespace app {

// Session log of the last send attempt, in the program folder.
inline constexpr const char *SendLogFileName = "Lastsend.log";
// Serial trace of an attempt while tracing is switched on (Ctrl+Shift+Z).
inline constexpr const char *SendTraceFileName = "QVOUT.LOG";

// The settings summary of the send dialog, one line each: ten fixed lines,
// then "Blind Dial is ACTIVE", "Ignore Busy is ACTIVE" and "Using Error
// Correction" when set.
std::vector<std::string> SendSetupLines(const TAppSettings &s);

// Seconds to wait for the connection after dialling: the S7 register of the
// init string when it is set to 75 or more, else 75.
int DialWaitFromInit(const std::string &initString);

// The init string handed to the send component: "AT" in front when its upper
// case holds no "AT"; empty stays empty.
std::string ModemInitFromSetting(const std::string &initString);

// What the page header must fit: whether a line, as it will be drawn with its
// tags expanded, lies within the page; and what the tags give at most.
struct THeaderFit {
  std::function<bool(const std::string &line)> Fits;
  int Pages = 1; // the page count, also the widest page number
};

// The page header with the station-ID, page and page-count tags, dated when.
// Without a fit it is the line of the usual layout; with one, the blanks
// between its parts shrink until it fits, then the user's name is shortened.
// The station ID ($I) is userFax, the date, time, number and page count stay
// whole.
std::string BuildSendHeader(const std::string &userName, const std::string &userFax,
                            std::chrono::system_clock::time_point when, const THeaderFit &fit = {});

// Why the numbers of an attempt cannot be dialled, checked before the port
// opens: the number with its suffix (unless disabled) and the prefix (unless
// disabled) go through the engine's dial-string check.
enum TDialRefusal { drNone, drNumber, drPrefix };
TDialRefusal CheckDialStrings(const std::string &number, const std::string &suffix,
                              bool suffixDisabled, const std::string &prefix, bool prefixDisabled);

// A number from the dialog's number field that may replace the row's PHONE:
// not blank and passing the dial check.
bool IsStorableNumber(const std::string &number);

// The fields of an attempt that the log and the trace report.
struct TSendAttemptInfo {
  std::string Number; // the number field, trimmed
  std::string Prefix;
  bool PrefixDisabled = false;
  std::string Suffix;
  bool SuffixDisabled = false;
};

// Lines of Lastsend.log from "Desired BPS: " to "StartTransmit".
std::vector<std::string> SendSettingsLogLines(const TAppSettings &s, const TSendAttemptInfo &a);
// The serial trace's user entries from "Start_of_fax_session" to "UserINITString_".
std::vector<std::string> SendSettingsTraceEntries(const TAppSettings &s, const TSendAttemptInfo &a);

// Date and time as the session logs show them: long date, a blank, long time.
std::string SessionLogDateTime();

// The lines of one attempt's session log: a line equal to the one before it
// is not added.
struct TSessionLog {
  std::vector<std::string> Lines;
  std::string LastLine;

  void Add(const std::string &line);
  void Clear() { Lines.clear(); }
  // Adds "Finish: " with the date and time and writes the lines, each ending
  // in CR LF, over path. False when the file could not be written.
  bool Save(const std::string &path);
};

// Texts of the error dialogs of an attempt; port is the COM number (1-based).
std::string PortOpenErrorText(const std::string &portMessage, int port);
std::string NoModemResponseText(int port);
std::string ResetFailedText(const std::string &resetString, int port);
std::string FaxFailureText(const std::string &errorText);
// A failed transmission also says how far it got: "Pages sent before the
// error: 1 of 3".
std::string FaxFailureText(const std::string &errorText, int pagesSent, int pages);

// The row's outcome: "Sent" for success (code 0 or a text reading "OK").
std::string SendResultText(int errorCode, const std::string &errorText);
// The row gets DATESENT and TIMESENT for these results.
bool IsSentResult(const std::string &result);

} // namespace app
