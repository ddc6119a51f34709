// The send dialog's window-free rules: the settings summary, the dial wait,
// the page header, the dial-string checks and the session log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/send_fax.h"
#include "platform/date_time.h"
#include "platform/folders.h"
#include "platform/tick_source.h"
#include "tests/common/file_io.h"

using namespace app;
using namespace std::chrono;

namespace {

// Settings that the summary and log tests start from. ComPort 1 shows as COM2 in the summary, so
// the summary counts the stored port from zero. BlindDial, IgnoreBusy and ECM are left unset, and
// the first summary has no optional lines.
TAppSettings Fixture() {
  TAppSettings s;
  s.ComPort = 1;
  s.FaxClass = 2;
  s.MaximumBPS = 14400;
  s.ToneOrPulse = 0;
  s.InitString = "&F&C1S7=90";
  s.ResetString = "ATZ";
  s.AfterResetString = "ATH0";
  s.UserFax = "+1 555 0100";
  s.DialAttempts = 3;
  s.RetryWait = 60;
  return s;
}

// 14 December 2026, 09:05:07 UTC.
system_clock::time_point FixedTime() {
  // The one instant that every clock-based expectation is written against. SetUp sets the zone to
  // UTC, so the local date and time that get printed equal these fields.
  return sys_days{year{2026} / December / 14} + hours{9} + minutes{5} + seconds{7};
}

// Pins the time zone, the date and time formats and the wall clock, so every text built from the
// time comes out the same on any machine.
class SendTextsTest : public testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // SetDateTimeFormats returns the formats it replaces, and TearDown puts them back. The four
    // formats are short date, full time, short time and long date. The header uses the short date
    // and the short time. The session log uses the long date and the full time.
    previousFormats_ =
        platform::SetDateTimeFormats({"%m/%d/%Y", "%H:%M:%S", "%H:%M", "%A, %B %d, %Y"});
    // This only reaches the code under test because scope_ installs ticks_ for the life of the
    // fixture.
    ticks_.SetWallNow(FixedTime());
  }
  void TearDown() override { platform::SetDateTimeFormats(previousFormats_); }

  platform::TFakeTickSource ticks_;
  // Declared after ticks_, so the fake is built before it is installed and outlives the scope that
  // removes it.
  platform::TScopedTickSource scope_{ticks_};
  platform::TDateTimeFormats previousFormats_;
};

TEST_F(SendTextsTest, SetupSummaryNamesEveryClassAndAddsTheThreeOptionalLines) {
  TAppSettings s = Fixture();
  std::vector<std::string> expected = {"Communications Port: COM2",
                                       "Fax Class: Class 2",
                                       "Transfer Rate: 14400",
                                       "Dialing with: Tone",
                                       "Modem Init String: &F&C1S7=90",
                                       "Modem Reset String: ATZ",
                                       "Post Reset String: ATH0",
                                       "Station ID (Fax #): +1 555 0100",
                                       "Dial Attempts: 3",
                                       "Retry in: 60 seconds"};
  // Ten fixed lines in a fixed order, with no optional line after them while the three options are
  // off.
  EXPECT_EQ(SendSetupLines(s), expected);

  struct {
    int faxClass;
    const char *text;
  } classes[] = {{0, "Fax Class: Autodetect"}, {1, "Fax Class: Class 1"},
                 {2, "Fax Class: Class 2"},    {3, "Fax Class: Class 2.0"},
                 {7, "Fax Class: Autodetect"}, {-1, "Fax Class: Autodetect"}};
  // Class 0 falls back to Autodetect, and so does any number outside 1 to 3 on either side. Class
  // 3 reads as Class 2.0.
  for (const auto &c : classes) {
    s.FaxClass = c.faxClass;
    EXPECT_EQ(SendSetupLines(s)[1], c.text) << c.faxClass;
  }

  s.ToneOrPulse = 1;
  // With all three options on, their lines follow the ten fixed ones in this order: blind dial,
  // ignore busy, error correction. The size check below makes slicing from index 10 valid.
  s.BlindDial = s.IgnoreBusy = s.ECM = true;
  std::vector<std::string> lines = SendSetupLines(s);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[3], "Dialing with: Pulse");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.end()),
            (std::vector<std::string>{"Blind Dial is ACTIVE", "Ignore Busy is ACTIVE",
                                      "Using Error Correction"}));
  // Each optional line stands alone: turning ignore busy off removes just its line, which leaves
  // 12 with error correction last.
  s.IgnoreBusy = false;
  EXPECT_EQ(SendSetupLines(s).back(), "Using Error Correction");
  EXPECT_EQ(SendSetupLines(s).size(), 12u);
}

TEST_F(SendTextsTest, DialWaitComesFromTheS7RegisterWithSeventyFiveAtLeast) {
  struct {
    const char *init;
    int wait;
  } cases[] = {
      {"&F&C1S7=90", 90},    {"S7=60", 75},  {"ats7=120x", 120}, {"S7=", 75},
      {"AT&F", 75},          {"", 75},       {"S7=75", 75},      {"S7=9", 75},
      {"ATS7=255S0=0", 255}, {"S7=1A5", 75}, {"ATS7=76", 76},
  };
  // The wait is the number after S7=, found in either case and read up to the first non-digit:
  // "120x" gives 120 and "255S0=0" gives 255. It is then raised to 75 when lower, so "1A5" reads 1
  // and becomes 75. No S7=, or no digits after it, gives 75.
  for (const auto &c : cases)
    EXPECT_EQ(DialWaitFromInit(c.init), c.wait) << c.init;
}

TEST_F(SendTextsTest, ModemInitGetsATInFrontOnlyWhenItHasNone) {
  // AT goes in front only when the setting holds no AT anywhere, in either case. "&FS0=0&AT" stays
  // as it is because of the AT at its end. An empty setting stays empty rather than becoming a
  // bare AT.
  EXPECT_EQ(ModemInitFromSetting("&F&C1S7=90"), "AT&F&C1S7=90");
  EXPECT_EQ(ModemInitFromSetting("at&f"), "at&f");
  EXPECT_EQ(ModemInitFromSetting("&FS0=0&AT"), "&FS0=0&AT");
  EXPECT_EQ(ModemInitFromSetting(""), "");
}

TEST_F(SendTextsTest, HeaderOnAFixedClock) {
  // The right-hand part that every header here shares: 11 blanks, the short date, 4 blanks, the
  // time without seconds, 14 blanks, then the page tags that the sending engine fills in.
  const std::string tail = std::string(11, ' ') + "12/14/2026" + std::string(4, ' ') + "09:05" +
                           std::string(14, ' ') + "Page $P of $N";
  EXPECT_EQ(BuildSendHeader("Ann Lee", "555 0100", FixedTime()),
            "Sent by: Ann Lee" + std::string(4, ' ') + std::string(9, ' ') + "$I" +
                std::string(10, ' ') + tail);
  // An empty name drops ": ", the name and its 4 blanks. " by" stays because a number follows.
  EXPECT_EQ(BuildSendHeader("", "555 0100", FixedTime()),
            "Sent by" + std::string(9, ' ') + "$I" + std::string(10, ' ') + tail);
  // With neither a name nor a number, only "Sent" stays before the shared tail.
  EXPECT_EQ(BuildSendHeader("", "", FixedTime()), "Sent" + tail);
  // Blanks alone are no name: no " by", but the name is kept as given.
  EXPECT_EQ(BuildSendHeader(" ", "", FixedTime()), "Sent:  " + std::string(4, ' ') + tail);
}

// A header that must fit: asked with its tags as the engine fills them, it
// keeps the usual blanks when they fit, loses blanks first, then the name's
// last characters (never half of one); date, time, number and page stay.
TEST_F(SendTextsTest, HeaderFitsByShrinkingBlanksThenTheName) {
  const std::string name = "Jos\xC3\xA9 \xC3\x96lberg Import Export GmbH";
  const std::string fax = "+49 (089) 1234-56789-0"; // cut to 20 as the station ID
  const std::string tail = "12/14/2026 09:05  Page 12 of 12";
  struct {
    std::size_t budget; // characters that fit
    std::string starts; // the line as expanded
  } cases[] = {
      {1000, "Sent by: " + name + std::string(13, ' ') + "+49 (089) 1234-56789" +
                 std::string(21, ' ') + "12/14/2026"},
      {110, "Sent by: " + name + std::string(4, ' ') + "+49"},
      {80, "Sent by: Jos\xC3\xA9 \xC3\x96lberg Impo  +49"},
      {70, "Sent by: Jos\xC3\xA9 \xC3\x96  +49"},
      {60, "Sent by: J  +49"}, // the least it gives
  };
  // Each starts value is a prefix of the last line passed to Fits, and the test relies on that
  // line being the one the header was built from. At 1000 the usual 13 and 21 blanks stay. At 110
  // the blanks between name and number shrink to 4, and below that to 2. After that the name loses
  // characters from its end, down to one.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.budget);
    std::string asked;
    THeaderFit fit;
    fit.Pages = 12;
    // Fits stands in for the engine's width check. asked keeps the most recent line it was shown.
    fit.Fits = [&](const std::string &line) {
      asked = line;
      std::size_t characters = 0;
      // Counts characters rather than bytes by skipping UTF-8 continuation bytes (top bits 10), so
      // each multi-byte character costs one.
      for (unsigned char ch : line)
        characters += (ch & 0xC0) != 0x80;
      return characters <= c.budget;
    };
    const std::string h = BuildSendHeader(name, fax, FixedTime(), fit);
    // rfind from position 0 matches only when asked begins with starts.
    EXPECT_EQ(asked.rfind(c.starts, 0), 0u) << asked;
    // The line given to Fits has every tag filled: the station ID and the page number and count
    // taken from Pages.
    EXPECT_EQ(asked.find('$'), std::string::npos) << asked;
    // The header returned still carries its tags for the engine to fill. Only blanks and name
    // characters were removed, so the date, time and page tags survive every budget.
    EXPECT_NE(h.find("$I"), std::string::npos) << h;
    EXPECT_NE(h.find("12/14/2026"), std::string::npos) << h;
    EXPECT_NE(h.find("09:05"), std::string::npos) << h;
    EXPECT_EQ(h.substr(h.size() - 13), "Page $P of $N") << h;
  }
  // An empty THeaderFit, with no Fits set, gives the same header as the overload without one.
  EXPECT_EQ(BuildSendHeader(name, fax, FixedTime(), {}), BuildSendHeader(name, fax, FixedTime()));
}

TEST_F(SendTextsTest, DialStringsThatCouldChangeTheModemCommandAreRefused) {
  struct {
    const char *number, *suffix;
    bool noSuffix;
    const char *prefix;
    bool noPrefix;
    TDialRefusal refusal;
  } cases[] = {
      {"555-0100", "", false, "9,", false, drNone},
      {"(555) 0100", "#12", false, "", false, drNone},
      {"555;0100", "", false, "", false, drNumber},
      {"555\r0100", "", false, "", false, drNumber},
      {"5550100", ";H", false, "", false, drNumber},
      {"5550100", ";H", true, "", false, drNone},
      {"5550100", "", false, "9;D", false, drPrefix},
      {"5550100", "", false, "9;D", true, drNone},
      {"12345678901234567890123456789012345678901", "", false, "", false, drNumber},
      {"1234567890123456789012345", "123456789012345", false, "", false, drNone},
      {"1234567890123456789012345", "1234567890123456", false, "", false, drNumber},
  };
  // A semicolon or carriage return in the number is refused as drNumber, and so is one in an
  // active suffix. A semicolon in an active prefix gives drPrefix. A suffix or prefix that is
  // turned off is not checked. The length cases put the limit for the number plus an active suffix
  // at 40: 25 plus 15 passes, while 25 plus 16, or 41 digits alone, are refused.
  for (const auto &c : cases)
    EXPECT_EQ(CheckDialStrings(c.number, c.suffix, c.noSuffix, c.prefix, c.noPrefix), c.refusal)
        << c.number << " / " << c.suffix << " / " << c.prefix;
}

TEST_F(SendTextsTest, SettingsLinesOfTheLogAndTheTraceFollowTheOptions) {
  TAppSettings s = Fixture();
  // As the expectations show, the fields are: number, prefix, a flag that turns the prefix off,
  // suffix, and a flag that turns the suffix off. Here the suffix is off, so no Dial Suffix line
  // is logged.
  TSendAttemptInfo a{"555 0100", "9,", false, "#1", true};
  // Negotiation between pages is logged even when OFF. ECM, blind dial, ignore busy and tone
  // dialing leave no line when off. The log ends with StartTransmit.
  EXPECT_EQ(SendSettingsLogLines(s, a),
            (std::vector<std::string>{"Desired BPS: 14400", "Negotiate between pages: OFF",
                                      "Fax#: 555 0100", "Dial Prefix: 9,", "Fax Class: Class 2",
                                      "StationID: +1 555 0100", "User INIT String: &F&C1S7=90",
                                      "StartTransmit"}));
  // The trace begins with its own session marker, leaves out every option that is off (negotiation
  // included) and has no StartTransmit entry.
  EXPECT_EQ(SendSettingsTraceEntries(s, a),
            (std::vector<std::string>{"Start_of_fax_session", "DesiredBPS_14400", "Phone_555 0100",
                                      "DialPrefix_9,", "FaxClass_Class 2", "StationID_+1 555 0100",
                                      "UserINITString_&F&C1S7=90"}));

  s.ECM = s.BlindDial = s.IgnoreBusy = s.RenegotiateBetween = true;
  s.ToneOrPulse = 1;
  s.FaxClass = 0;
  // With the prefix turned off, its line goes. The suffix is active, so Dial Suffix is logged even
  // though it is empty.
  a = {"555", "", true, "", false};
  // Pulse dialing and class 0 each add a line. Class 0 is written AutoDetect here, unlike the
  // summary's Autodetect.
  EXPECT_EQ(SendSettingsLogLines(s, a),
            (std::vector<std::string>{"Desired BPS: 14400", "Desired ECM: ON", "Blind Dial: ON",
                                      "Ignore Busy: ON", "Negotiate between pages: ON", "Fax#: 555",
                                      "Dial Suffix: ", "Using Pulse Dialing ***",
                                      "Fax Class: AutoDetect", "StationID: +1 555 0100",
                                      "User INIT String: &F&C1S7=90", "StartTransmit"}));
  EXPECT_EQ(
      SendSettingsTraceEntries(s, a),
      (std::vector<std::string>{"Start_of_fax_session", "DesiredBPS_14400", "DesiredECM_ON",
                                "BlindDial_ON", "Ignore Busy_ON", "Negotiate_between_pages_ON",
                                "Phone_555", "DialSuffix_", "PulseDialing", "FaxClass_AutoDetect",
                                "StationID_+1 555 0100", "UserINITString_&F&C1S7=90"}));
}

TEST_F(SendTextsTest, SessionLogSkipsRepeatsAndEndsWithTheFinishLine) {
  TSessionLog log;
  // SessionLogDateTime uses the long date and full time formats that SetUp installs.
  log.Add("Start:" + SessionLogDateTime());
  log.Add("Checking for modem");
  // The same line twice in a row: only the first is kept.
  log.Add("Checking for modem");
  log.Add("Exit");
  const std::string path = platform::GetAppDir() + SendLogFileName;
  // Save ends each line with CRLF and appends a Finish line with the current date and time, which
  // here is the fixed wall time.
  ASSERT_TRUE(log.Save(path));
  EXPECT_EQ(qvtest::ReadFile(path),
            "Start:Monday, December 14, 2026 09:05:07\r\nChecking for modem\r\nExit\r\n"
            "Finish: Monday, December 14, 2026 09:05:07\r\n");

  // A second attempt rewrites the file.
  log.Clear();
  // Clear empties the lines, and the next Save replaces the file instead of appending to it.
  log.Add("Start:x");
  ASSERT_TRUE(log.Save(path));
  EXPECT_EQ(qvtest::ReadFile(path), "Start:x\r\nFinish: Monday, December 14, 2026 09:05:07\r\n");

  // A folder that cannot hold the file: reported, nothing thrown.
  qvtest::WriteFile(platform::GetAppDir() + "plain", "x");
  // The path runs through a regular file, so the log cannot be written. Save reports that by
  // returning false.
  EXPECT_FALSE(log.Save(platform::GetAppDir() + "plain/" + SendLogFileName));
}

TEST_F(SendTextsTest, ResultOfTheFinishEvent) {
  // A zero code gives Sent whatever the text. A non-zero code gives Sent only for the text ok, and
  // otherwise the text itself.
  EXPECT_EQ(SendResultText(0, "whatever"), "Sent");
  EXPECT_EQ(SendResultText(-8068, "ok"), "Sent");
  EXPECT_EQ(SendResultText(-8068, "Failed to connect to remote fax"),
            "Failed to connect to remote fax");
  // Only the exact strings Sent and ok count as sent; a leading blank is enough to fail.
  EXPECT_TRUE(IsSentResult("Sent"));
  EXPECT_TRUE(IsSentResult("ok"));
  EXPECT_FALSE(IsSentResult(" Sent"));
  EXPECT_FALSE(IsSentResult("Busy"));
}

} // namespace
