// The modem's answers: result codes, reports, answer lines and Class 1 frames
// as they arrive inside a session, and the Class 2 session parameters.
#include <algorithm>
#include <cctype>

#include "faxengine/fax_modem.h"

namespace faxengine {

namespace {

// Leading texts of the result codes, longest first where one begins another.
struct TResultText {
  std::string_view text;
  TResultCode code;
};
// Matched in order by leading text, so a line need only begin with an entry; any line starting "NO
// DIAL" gives rcNoDialtone.
constexpr TResultText kResultTexts[] = {
    {"OK", rcOK},
    {"CONNECT", rcConnect},
    {"ERROR", rcError},
    {"NO CARRIER", rcNoCarrier},
    {"BUSY", rcBusy},
    {"NO ANSWER", rcNoAnswer},
    {"NO DIAL", rcNoDialtone},
    {"VOICE", rcVoice},
    {"RING", rcRing},
};

// Minimum scan-line time in ms by ScanCode, standard and high resolution.
constexpr uint8_t kMinLineMs[2][8] = {
    {0, 5, 10, 10, 20, 20, 40, 40},
    {0, 5, 5, 10, 10, 20, 20, 40},
};

// Class 2 speed digits (BR) and their speeds; anything else is 9600.
struct TBrCode {
  char digit;
  int32_t bps;
};
// '3' is not listed. BpsCode returns it for any speed not in the table, and DecodeClass2Params
// reads any unlisted digit as 9600.
constexpr TBrCode kBrCodes[] = {{'0', 2400}, {'1', 4800}, {'2', 7200}, {'4', 12000}, {'5', 14400}};

// What the hang-up codes of Class 2 and Class 2.0 modems mean. Class 2.0
// writes the codes from 100 up with a letter for their tens ("A0" is 100).
struct THangupText {
  int code;
  std::string_view text;
};
// HangupCause looks a code up here; a code not listed gives the cause without an explanation.
constexpr THangupText kHangupTexts[] = {
    {0, "normal end of the call"},
    {1, "ring detected without a successful handshake"},
    {2, "call aborted by the DTE"},
    {3, "no loop current"},
    {4, "ringback detected, no answer"},
    {5, "ringback detected, answer without CED"},
    {10, "unspecified error in phase A"},
    {11, "no answer from the remote fax"},
    {20, "unspecified error in transmit phase B"},
    {21, "the remote fax cannot receive or send"},
    {22, "command receive error in transmit phase B"},
    {23, "invalid command received in transmit phase B"},
    {24, "response receive error in transmit phase B"},
    {25, "DCS sent three times without response"},
    {26, "DIS received three times; DCS not recognized"},
    {27, "failure to train at the lowest speed"},
    {28, "invalid response received in transmit phase B"},
    {40, "unspecified error in transmit phase C"},
    {41, "unspecified image format error"},
    {42, "image conversion error"},
    {43, "the page data from the DTE ran short"},
    {44, "unrecognized transparent data command"},
    {45, "image error: wrong line length"},
    {46, "image error: wrong page length"},
    {47, "image error: wrong compression code"},
    {50, "unspecified error in transmit phase D"},
    {51, "response receive error in transmit phase D"},
    {52, "no response to MPS repeated three times"},
    {53, "invalid response to MPS"},
    {54, "no response to EOP repeated three times"},
    {55, "invalid response to EOP"},
    {56, "no response to EOM repeated three times"},
    {57, "invalid response to EOM"},
    {58, "unable to continue after PIN or PIP"},
    {70, "unspecified error in receive phase B"},
    {71, "response receive error in receive phase B"},
    {72, "command receive error in receive phase B"},
    {73, "expected page not received (T.30 T2 time-out)"},
    {74, "T.30 T1 time-out after EOM"},
    {90, "unspecified error in receive phase C"},
    {91, "missing EOL after 5 seconds"},
    {93, "the DCE's buffer to the DTE overflowed"},
    {94, "bad CRC or frame"},
    {100, "unspecified error in receive phase D"},
    {101, "invalid response received in receive phase D"},
    {102, "invalid command received in receive phase D"},
    {103, "unable to continue after PIN or PIP"},
};

// The code of a hang-up report's value: decimal digits, or for 100 and up a
// letter A to F for its tens; -1 when it is neither.
int HangupReportCode(std::string_view value) {
  // Empty values and values longer than three characters give -1.
  if (value.empty() || value.size() > 3)
    return -1;
  int code = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // For example, "50" gives 50 and "A0" gives 10 then 100. A letter is accepted only as the
    // first of exactly two characters, so "A" and "1A" give -1.
    if (c >= '0' && c <= '9')
      code = code * 10 + (c - '0');
    else if (i == 0 && value.size() == 2 && c >= 'A' && c <= 'F')
      code = 10 + (c - 'A');
    else
      return -1;
  }
  return code;
}

// Catches space and every control byte, including CR and LF. Bytes from 0x80 up count as neither,
// since they compare as unsigned.
bool IsBlankOrControl(char c) { return static_cast<uint8_t>(c) <= 0x20; }

std::string TrimBlanksAndControls(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b]))
    ++b;
  while (e > b && IsBlankOrControl(s[e - 1]))
    --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimBlanks(std::string_view s) {
  // Only spaces are trimmed here, not tabs or line ends.
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos)
    return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

} // namespace

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr clamps to the string's length, so a string shorter than the prefix simply compares
  // unequal.
  return s.substr(0, prefix.size()) == prefix;
}

// An empty command name never matches. Spaces may sit between the name and the colon, so "X :1"
// and "X" count as reports of X, but "XY" does not.
bool IsReport(const TFaxModemData &m, TClassCommand which) {
  const std::string &name = m.ClassCommands[which];
  if (name.empty() || !StartsWith(m.Response, name))
    return false;
  size_t next = m.Response.find_first_not_of(' ', name.size());
  return next == std::string::npos || m.Response[next] == ':';
}

TResultCode ResultCodeOf(std::string_view line) {
  // A report may carry any text (a remote ID of "OK"), so it is never a result code.
  if (StartsWith(line, "+"))
    return rcNone;
  // Each text matches on its start only.
  for (const TResultText &r : kResultTexts)
    if (StartsWith(line, r.text))
      return r.code;
  return rcNone;
}

bool ResponseIsOK(const TFaxModemData &m) { return ResultCodeOf(m.Response) == rcOK; }
bool ResponseIsConnect(const TFaxModemData &m) { return ResultCodeOf(m.Response) == rcConnect; }
bool ResponseIsNoCarrier(const TFaxModemData &m) { return ResultCodeOf(m.Response) == rcNoCarrier; }
bool ResponseIsError(const TFaxModemData &m) { return ResultCodeOf(m.Response) == rcError; }

bool ResponseIsHangup(const TFaxModemData &m) {
  const std::string &name = m.ClassCommands[ccHangupReport];
  // Unlike IsReport, this form expects a "+" before the command name and takes any text after it.
  return !name.empty() && StartsWith(m.Response, "+" + name);
}

int HangupCodeValue(const TFaxModemData &m) {
  size_t colon = m.Response.find(':');
  if (colon == std::string::npos)
    return 0;
  // At most three characters after the colon are read, and parsing stops at the first non-digit.
  // ": 50" gives 50, while a Class 2.0 letter form such as "A0" gives 0 here; HangupCause decodes
  // those letter forms.
  std::string digits = TrimBlanks(m.Response.substr(colon + 1, 3));
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string HangupCause(std::string_view report) {
  std::string shown = TrimBlanksAndControls(report);
  // A report of blanks and control bytes alone gives no cause at all.
  if (shown.empty())
    return {};
  std::string cause = "the modem hung up with " + shown;
  size_t colon = shown.find(':');
  if (colon == std::string::npos)
    return cause;
  // For example, "X:A0" gives code 100 and "the modem hung up with X:A0 (unspecified error in
  // receive phase D)".
  int code = HangupReportCode(TrimBlanks(shown.substr(colon + 1)));
  for (const THangupText &h : kHangupTexts)
    if (h.code == code)
      return cause + " (" + std::string(h.text) + ")";
  return cause;
}

std::string TrimResponse(std::string_view response) {
  // Everything up to the first colon (or, if there is none, the first equals sign) is dropped and
  // the rest trimmed: " X: 1,0,2 \r\n" gives "1,0,2". A line with neither keeps all of its text.
  std::string s = TrimBlanksAndControls(response).substr(0, kResponseMax);
  size_t cut = s.find(':');
  if (cut == std::string::npos)
    cut = s.find('=');
  if (cut != std::string::npos)
    s.erase(0, cut + 1);
  return TrimBlanksAndControls(s).substr(0, kResponseMax);
}

std::string CleanRemoteID(std::string_view id) {
  std::string s(id);
  for (char &c : s)
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E)
      c = ' ';
  s = TrimBlanks(s);
  // A leading quote is blanked; trailing quotes and other non-alphanumerics go below. For example,
  // "\"123 456\"" gives "123 456".
  if (!s.empty() && s[0] == '"')
    s[0] = ' ';
  while (!s.empty() && !std::isalnum(static_cast<unsigned char>(s.back())))
    s.pop_back();
  return TrimBlanks(s);
}

// k holds how much of the pattern has matched and persists between bytes. It returns true only on
// the byte that completes the pattern, and k is then 0.
bool MatchSequence(uint8_t &k, std::string_view pattern, uint8_t b) {
  if (pattern.empty())
    return false;
  if (k >= pattern.size())
    k = 0;
  if (static_cast<uint8_t>(pattern[k]) == b) {
    ++k;
    if (k == pattern.size()) {
      k = 0;
      return true;
    }
    return false;
  }
  // After a mismatch, a byte equal to the pattern's first character starts a new match. So
  // "\r\r\n" still ends a line: the second CR sets k to 1.
  k = static_cast<uint8_t>(pattern[0]) == b ? 1 : 0;
  return false;
}

bool CollectAnswer(TFaxModemData &m, uint8_t b) {
  // Bytes past kResponseMax are dropped, but every byte still reaches the line-end match, so an
  // overlong line still ends.
  if (m.Response.size() < kResponseMax)
    m.Response += static_cast<char>(b);
  if (!MatchSequence(m.LineMatch, "\r\n", b))
    return false;
  m.Response = TrimBlanksAndControls(m.Response);
  // A line of blanks alone trims to empty and is not reported, so a stray CRLF is skipped.
  return !m.Response.empty();
}

void ResetHdlcScan(TFaxModemData &m) {
  m.HdlcState = hsWaitConnect;
  m.HdlcDle = false;
  m.HdlcLine.clear();
}

THdlcScan ScanHdlcByte(TFaxModemData &m, uint8_t b) {
  switch (m.HdlcState) {
  // Before a frame the modem answers CONNECT. Any other line is handed back as hrLine, with its
  // text left in Response.
  case hsWaitConnect:
    if (!CollectAnswer(m, b))
      return hrMore;
    if (!ResponseIsConnect(m))
      return hrLine;
    // Response is emptied and reused as the frame buffer.
    m.Response.clear();
    m.HdlcDle = false;
    m.HdlcState = hsFrameBytes;
    return hrConnect;
  case hsFrameBytes:
    if (m.HdlcDle) {
      m.HdlcDle = false;
      // DLE ETX ends the frame data. After a DLE, any byte other than ETX is stored as it is.
      if (b == ETX) {
        // The result line that follows the frame is collected from scratch in HdlcLine, so the
        // frame in Response stays intact.
        m.HdlcLine.clear();
        m.LineMatch = 0;
        m.HdlcState = hsFrameResult;
        return hrMore;
      }
      // DLE DLE stands for one DLE.
    } else if (b == DLE) {
      m.HdlcDle = true;
      return hrMore;
    }
    // A frame longer than the buffer loses its end; it is not split in two.
    if (m.Response.size() < kResponseMax)
      m.Response += static_cast<char>(b);
    return hrMore;
  case hsFrameResult:
    if (m.HdlcLine.size() < kResponseMax)
      m.HdlcLine += static_cast<char>(b);
    if (!MatchSequence(m.LineMatch, "\r\n", b))
      return hrMore;
    m.HdlcLine = TrimBlanksAndControls(m.HdlcLine);
    if (m.HdlcLine.empty())
      return hrMore;
    m.HdlcState = hsWaitConnect;
    m.LineMatch = 0;
    // The frame counts only if the modem's line after it is OK; either way the scanner goes back
    // to waiting for the next CONNECT.
    return ResultCodeOf(m.HdlcLine) == rcOK ? hrFrame : hrBadFrame;
  }
  return hrMore;
}

char BpsCode(const TFaxModemData &m) {
  for (const TBrCode &br : kBrCodes)
    if (m.DesiredBPS == br.bps)
      return br.digit;
  // Only an exact speed matches: 2400 gives '0', while 9600 or any unlisted speed gives '3'.
  return '3';
}

void ComputeMinLineBytes(TFaxModemData &m) {
  // The scan code is masked to 0 to 7, which keeps the index inside the table.
  int ms = kMinLineMs[m.FineRes ? 1 : 0][m.ScanCode & 7];
  // Milliseconds times bits per second, divided by 1000 ms and 8 bits, give bytes. For example, 20
  // ms at 9600 bps gives 24 bytes.
  m.MinLineBytes = static_cast<uint16_t>(ms * m.BPS / 8000);
}

void DecodeClass2Params(TFaxModemData &m, std::string_view report) {
  std::string s = TrimResponse(report);
  // VR, BR, WD, LN, DF, EC, BF, ST: the first character of each value.
  char v[8] = {'0', '0', '0', '0', '0', '0', '0', '0'};
  size_t start = 0;
  // For example, "1,5,0,2,0,0,0,4" gives VR '1', BR '5', WD '0', EC '0' and ST '4'.
  for (int i = 0; i < 8 && start <= s.size(); ++i) {
    size_t comma = s.find(',', start);
    std::string value =
        TrimBlanks(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!value.empty())
      v[i] = value[0];
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  // The speed must be set before ComputeMinLineBytes runs below. In the example above, '5' gives
  // 14400.
  m.BPS = 9600;
  for (const TBrCode &br : kBrCodes)
    if (v[1] == br.digit)
      m.BPS = br.bps;
  // VR '1' sets both the session's resolution and the remote's.
  m.FineRes = m.RemoteFine = v[0] == '1';
  m.WideWidth = v[2] == '1';
  // Offered up to 303 mm also takes 255 mm.
  m.RemoteWide = v[2] == '1' || v[2] == '2';
  m.ECMActive = v[5] == '1' || v[5] == '2';
  // A non-digit, '8' or '9' gives scan code 0.
  m.ScanCode = v[7] >= '0' && v[7] <= '7' ? static_cast<uint8_t>(v[7] - '0') : 0;
  // Runs last because it reads the new BPS, FineRes and ScanCode. In the example, fine resolution
  // with scan code 4 gives 10 ms, and 10 * 14400 / 8000 gives 18 bytes.
  ComputeMinLineBytes(m);
}

} // namespace faxengine
