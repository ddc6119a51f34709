// The send dialog's settings summary, page header, dial checks, error texts
// and the session log written to Lastsend.log.
#include "app/send_fax.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "app/app_utils.h"
#include "faxengine/abstract_fax.h"
#include "faxengine/fax_session.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/tick_source.h"

namespace app {
namespace {

// Dial wait in seconds; also the floor that any S7 value is raised to.
constexpr int kMinimumDialWait = 75;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// Blanks of the header line: after the name, around the station ID, before
// the date, between date and time, before the page number; and the fewest
// each keeps when the line must fit.
using THeaderGaps = std::array<int, 6>;
// Indices: 0 after the name, 1 before $I, 2 after $I, 3 before the date, 4 between date and time,
// 5 before "Page". The fewest-blanks array is the floor for each position.
constexpr THeaderGaps kHeaderGaps = {4, 9, 10, 11, 4, 14};
constexpr THeaderGaps kFewestBlanks = {1, 1, 1, 1, 1, 2};

// The station ID as the engine keeps it.
std::string CutStationID(const std::string &userFax) {
  // An ID shorter than the engine's length is kept whole.
  return userFax.substr(0, faxengine::kStationIDLength);
}

// The header's tags as the engine expands them, every page number as wide as
// the page count.
std::string ExpandForMeasure(std::string h, const std::string &stationID,
                             const std::string &pages) {
  // Only the first occurrence of each tag is replaced. Both $P and $N become the page count, so
  // the current page number is measured at its widest.
  for (const auto &[tag, value] :
       {std::pair<std::string, std::string>{"$I", stationID}, {"$P", pages}, {"$N", pages}})
    if (std::size_t at = h.find(tag); at != std::string::npos)
      h.replace(at, tag.size(), value);
  return h;
}

std::size_t Utf8Length(const std::string &text) {
  // Counts bytes that are not continuation bytes (10xxxxxx), which is one per character in UTF-8.
  return std::size_t(
      std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

void DropLastUtf8Char(std::string &text) {
  // Trailing continuation bytes go first, then their lead byte, so a whole character is removed.
  // An empty string stays empty.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
    text.pop_back();
  if (!text.empty())
    text.pop_back();
}

bool Dialable(const std::string &text) {
  std::string dial;
  // The cleaned dial string is discarded; only a zero result matters.
  return faxengine::CleanDialString(text, dial) == 0;
}

// The class texts of the settings summary: values outside 1..3 detect.
std::string SetupClassText(int faxClass) {
  switch (faxClass) {
  case 1:
    return "Class 1";
  case 2:
    return "Class 2";
  case 3:
    return "Class 2.0";
  default:
    return "Autodetect";
  }
}

} // namespace

std::vector<std::string> SendSetupLines(const TAppSettings &s) {
  std::vector<std::string> lines = {
      "Communications Port: COM" + std::to_string(s.ComPort + 1),
      "Fax Class: " + SetupClassText(s.FaxClass),
      "Transfer Rate: " + std::to_string(s.MaximumBPS),
      std::string("Dialing with: ") + (s.ToneOrPulse == 0 ? "Tone" : "Pulse"),
      "Modem Init String: " + s.InitString,
      "Modem Reset String: " + s.ResetString,
      "Post Reset String: " + s.AfterResetString,
      "Station ID (Fax #): " + s.UserFax,
      "Dial Attempts: " + std::to_string(s.DialAttempts),
      "Retry in: " + std::to_string(s.RetryWait) + " seconds",
  };
  if (s.BlindDial)
    lines.push_back("Blind Dial is ACTIVE");
  if (s.IgnoreBusy)
    lines.push_back("Ignore Busy is ACTIVE");
  if (s.ECM)
    lines.push_back("Using Error Correction");
  return lines;
}

int DialWaitFromInit(const std::string &initString) {
  std::string s = Upper(initString);
  std::size_t at = s.find("S7=");
  if (at == std::string::npos)
    return kMinimumDialWait;
  // Only the first "S7=" is used. Six characters leave room for up to three digits, and trailing
  // non-digits are dropped. "ATS7=90M0" becomes "S7=90", giving 90.
  s = s.substr(at, 6);
  while (!s.empty() && !std::isdigit(static_cast<unsigned char>(s.back())))
    s.pop_back();
  // Fewer than four characters means no digit followed "S7=". For example, "S7=M" shrinks to "S7"
  // and gives 75.
  if (s.size() < 4)
    return kMinimumDialWait;
  // "S7=" then up to three characters; a letter among them gives no number.
  std::string digits = s.substr(3, 3);
  if (!std::all_of(digits.begin(), digits.end(),
                   [](unsigned char c) { return std::isdigit(c) != 0; }))
    return kMinimumDialWait;
  // digits holds one to three digit characters here, so stoi gets a value from 0 to 999. For
  // example, "S7=60" gives max(75, 60) = 75.
  return std::max(kMinimumDialWait, std::stoi(digits));
}

std::string ModemInitFromSetting(const std::string &initString) {
  // Any "AT" anywhere, in any case, counts: "at&f" is kept as is. "&F" becomes "AT&F".
  if (initString.empty() || Upper(initString).find("AT") != std::string::npos)
    return initString;
  return "AT" + initString;
}

std::string BuildSendHeader(const std::string &userName, const std::string &userFax,
                            std::chrono::system_clock::time_point when, const THeaderFit &fit) {
  const std::string date = platform::DateToStr(when);
  const std::string time = platform::ShortTimeToStr(when);
  // "Sent by" is used when the name or the fax number is non-blank. The ": name" part is added
  // only when the name itself is non-empty.
  const bool by = !TrimSpaces(userName + userFax).empty();
  auto line = [&](const std::string &name, const THeaderGaps &g) {
    std::string h = by ? "Sent by" : "Sent";
    if (!name.empty())
      h += ": " + name + std::string(g[0], ' ');
    // The station-ID block, with its two gaps, is left out when userFax is empty. The $I, $P and
    // $N tags are left for the engine to expand.
    if (!userFax.empty())
      h += std::string(g[1], ' ') + "$I" + std::string(g[2], ' ');
    return h + std::string(g[3], ' ') + date + std::string(g[4], ' ') + time +
           std::string(g[5], ' ') + "Page $P of $N";
  };
  if (!fit.Fits)
    return line(userName, kHeaderGaps);
  // A page count below 1 is measured as "1".
  const std::string pages = std::to_string(std::max(fit.Pages, 1));
  auto fits = [&](const std::string &h) {
    return fit.Fits(ExpandForMeasure(h, CutStationID(userFax), pages));
  };
  THeaderGaps gaps{};
  // The gaps scale from 10 tenths down to 0, with truncation and the floors applied. At 5 tenths
  // they are {2,4,5,5,2,7}; at 0 tenths {1,1,1,1,1,2}. The first line that fits wins.
  for (int tenths = 10; tenths >= 0; --tenths) {
    for (std::size_t i = 0; i < gaps.size(); ++i)
      gaps[i] = std::max(kFewestBlanks[i], kHeaderGaps[i] * tenths / 10);
    if (std::string h = line(userName, gaps); fits(h))
      return h;
  }
  // The name gives way, a character at a time; it keeps its first one.
  std::string name = userName;
  while (Utf8Length(name) > 1) {
    DropLastUtf8Char(name);
    if (std::string h = line(name, gaps); fits(h))
      return h;
  }
  // If even a one-character name fails, that line is returned anyway. An empty name skips the
  // loop.
  return line(name, gaps);
}

TDialRefusal CheckDialStrings(const std::string &number, const std::string &suffix,
                              bool suffixDisabled, const std::string &prefix, bool prefixDisabled) {
  // The suffix is checked together with the number. When both the number and the prefix fail,
  // drNumber is reported.
  if (!Dialable(number + (suffixDisabled ? std::string() : suffix)))
    return drNumber;
  if (!prefixDisabled && !Dialable(prefix))
    return drPrefix;
  return drNone;
}

bool IsStorableNumber(const std::string &number) {
  const std::string trimmed = TrimSpaces(number);
  // A blank or all-space number is never storable.
  return !trimmed.empty() && Dialable(trimmed);
}

std::vector<std::string> SendSettingsLogLines(const TAppSettings &s, const TSendAttemptInfo &a) {
  std::vector<std::string> lines = {"Desired BPS: " + std::to_string(s.MaximumBPS)};
  if (s.ECM)
    lines.push_back("Desired ECM: ON");
  if (s.BlindDial)
    lines.push_back("Blind Dial: ON");
  if (s.IgnoreBusy)
    lines.push_back("Ignore Busy: ON");
  lines.push_back(std::string("Negotiate between pages: ") + (s.RenegotiateBetween ? "ON" : "OFF"));
  lines.push_back("Fax#: " + a.Number);
  // The prefix and suffix lines depend only on the disabled flags, so an empty enabled prefix
  // still logs "Dial Prefix: ".
  if (!a.PrefixDisabled)
    lines.push_back("Dial Prefix: " + a.Prefix);
  if (!a.SuffixDisabled)
    lines.push_back("Dial Suffix: " + a.Suffix);
  if (s.ToneOrPulse != 0)
    lines.push_back("Using Pulse Dialing ***");
  lines.push_back("Fax Class: " + FaxClassName(s.FaxClass));
  lines.push_back("StationID: " + s.UserFax);
  lines.push_back("User INIT String: " + s.InitString);
  lines.push_back("StartTransmit");
  return lines;
}

// These entries parallel the log lines with underscores. Negotiation appears only when on, and
// "StartTransmit" has no entry.
std::vector<std::string> SendSettingsTraceEntries(const TAppSettings &s,
                                                  const TSendAttemptInfo &a) {
  std::vector<std::string> entries = {"Start_of_fax_session",
                                      "DesiredBPS_" + std::to_string(s.MaximumBPS)};
  if (s.ECM)
    entries.push_back("DesiredECM_ON");
  if (s.BlindDial)
    entries.push_back("BlindDial_ON");
  if (s.IgnoreBusy)
    entries.push_back("Ignore Busy_ON");
  if (s.RenegotiateBetween)
    entries.push_back("Negotiate_between_pages_ON");
  entries.push_back("Phone_" + a.Number);
  if (!a.PrefixDisabled)
    entries.push_back("DialPrefix_" + a.Prefix);
  if (!a.SuffixDisabled)
    entries.push_back("DialSuffix_" + a.Suffix);
  if (s.ToneOrPulse != 0)
    entries.push_back("PulseDialing");
  entries.push_back("FaxClass_" + FaxClassName(s.FaxClass));
  entries.push_back("StationID_" + s.UserFax);
  entries.push_back("UserINITString_" + s.InitString);
  return entries;
}

std::string SessionLogDateTime() {
  auto now = platform::Ticks().WallNow();
  return platform::LongDateToStr(now) + " " + platform::TimeToStr(now);
}

void TSessionLog::Add(const std::string &line) {
  // The comparison is against LastLine, which Clear leaves in place. After Clear, a line equal to
  // the last one added before it is still dropped.
  if (line == LastLine)
    return;
  Lines.push_back(line);
  LastLine = line;
}

bool TSessionLog::Save(const std::string &path) {
  // The Finish line is added through Add, so it stays in Lines. A second Save adds another unless
  // the time text is unchanged.
  Add("Finish: " + SessionLogDateTime());
  std::string text;
  for (const std::string &line : Lines)
    text += line + "\r\n";
  try {
    // The log is written with mode 0600.
    platform::WriteFileAtomic(path, text, 0600);
  } catch (const std::exception &) {
    // The log only tells what happened; the attempt's outcome stands.
    return false;
  }
  return true;
}

std::string PortOpenErrorText(const std::string &portMessage, int port) {
  return portMessage + "\n\nIs the Communications Port (COM" + std::to_string(port) +
         ") correct? Please\nclick on the Find Modem button on the Preferences screen to be "
         "sure.";
}

std::string NoModemResponseText(int port) {
  std::string n = std::to_string(port);
  return "We did not receive a modem response from COM" + n +
         ".\n\nTo verify the communications port, please click on the Find Modem button on "
         "the Preferences screen.\n\nIf you are sure there is a modem on COM" +
         n + ", press CONTINUE\nto continue, otherwise press OK to stop the fax session.";
}

std::string ResetFailedText(const std::string &resetString, int port) {
  return "We are unable to continue the fax session. \n\nThe modem did not respond to the "
         "reset string:   (" +
         resetString + ")\n\nIs the Communications Port (COM" + std::to_string(port) +
         ") correct? Please\nclick on the Find Modem button on the Preferences screen to be "
         "sure.";
}

std::string FaxFailureText(const std::string &errorText) {
  return "We have received an error message while trying to send the fax\n\nError "
         "message: " +
         errorText + "\n\n";
}

std::string FaxFailureText(const std::string &errorText, int pagesSent, int pages) {
  // The counts follow the base text's trailing blank line.
  return FaxFailureText(errorText) + "Pages sent before the error: " + std::to_string(pagesSent) +
         " of " + std::to_string(pages);
}

std::string SendResultText(int errorCode, const std::string &errorText) {
  // A zero code wins even when the text says otherwise. "ok" in any case also counts as sent, and
  // any other text is returned verbatim.
  if (errorCode == 0 || Upper(errorText) == "OK")
    return "Sent";
  return errorText;
}

bool IsSentResult(const std::string &result) {
  std::string r = Upper(result);
  // Accepts both "Sent" and "OK", in any case.
  return r == "SENT" || r == "OK";
}

} // namespace app
