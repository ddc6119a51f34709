// Settings in QV.INI: defaults, profile number rules, round trips, other lines
// kept, and a failed write that keeps the old file.
#include "app/app_utils.h"
#include "app/settings.h"
#include "platform/exceptions.h"
#include "platform/folders.h"
#include "platform/global_flags.h"
#include "tests/app/support/program_fixture.h"
#include "tests/common/file_io.h"
#include "tests/common/file_limit_child.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace app;

namespace {

void WriteIni(const std::string &content) { qvtest::WriteFile(GetIniFileName(), content); }

std::string ReadIni() { return qvtest::ReadFile(GetIniFileName()); }

// Every test starts like the program: settings zeroed and not yet loaded.
class SettingsTest : public testing::Test {
protected:
  // ForgetSettings puts the settings back into the unloaded state. The two globals are cleared
  // because loading and saving set them, and the file is removed, so each test starts without
  // QV.INI.
  void SetUp() override {
    qvtest::ForgetSettings();
    platform::GlobalUseMotorolaSM56Fix = false;
    platform::GlobalImposeWaitBeforePrinting = false;
    fs::remove(GetIniFileName());
  }
};

// Different from every default, so a field that is not saved or not loaded shows.
TAppSettings Unusual() {
  TAppSettings s;
  s.HintsOn = false;
  s.ReceiveAtStartup = true;
  s.UserName = "Ann O'Neil";
  // The blanks around the company and the quotes in the voice number must survive the round trip
  // as written.
  s.UserCompany = "  Spaced Ltd  ";
  s.UserFax = "+1 555 0100";
  s.UserVoice = "\"555\"";
  s.DialPrefix = "9,";
  s.InitString = "AT&F&C1";
  s.DialAttempts = 5;
  s.RetryWait = 120;
  s.ComPort = 2;
  s.FaxClass = 3;
  s.ToneOrPulse = 1;
  s.Timeout = 90;
  s.BlindDial = true;
  s.IgnoreBusy = true;
  s.ReceiveWav = "/home/ann/ring.wav";
  s.AnswerOnRing = 4;
  s.MaximumBPS = 14400;
  s.ResetString = "ATZ";
  s.AfterResetString = "ATH0";
  s.PrefixDisable = true;
  s.DialSuffix = "#";
  s.SuffixDisable = true;
  s.ECM = true;
  s.InitStringReceive = "ATS0=0";
  s.FaxClassReceive = 2;
  s.MaximumBPSReceive = 4800;
  s.ECMReceive = false;
  s.PrintOnReceipt = true;
  s.PrintOnReceiptPrinter = "Laser";
  s.RenegotiateBetween = true;
  s.ImposeWaitBeforePrinting = true;
  s.UseMotorolaSM56Fix = true;
  s.DisableReceivingFaxesNotification = true;
  s.LastUsedCoversheetTemplate = "mine.fct";
  s.UseAlternateHeaderFont = true;
  s.GlobalUseAlternateNamingRec = true;
  s.GlobalLargerSendBuffer = true;
  s.GlobalLargerReceiveBuffer = true;
  return s;
}

} // namespace

TEST_F(SettingsTest, AFreshFileGivesTheDefaults) {
  LoadSettings();
  const TAppSettings &s = AppSettings;
  EXPECT_TRUE(SettingsLoaded);
  // Defaults without a file: port -1, class 1, 9600 bps. The receive side matches these send
  // values.
  EXPECT_EQ(s.ComPort, -1);
  EXPECT_EQ(s.FaxClass, 1);
  EXPECT_EQ(s.MaximumBPS, 9600);
  EXPECT_EQ(s.DialAttempts, 3);
  EXPECT_EQ(s.RetryWait, 60);
  EXPECT_EQ(s.Timeout, 60);
  EXPECT_EQ(s.AnswerOnRing, 1);
  EXPECT_EQ(s.LastUsedCoversheetTemplate, "qv0001.fct");
  EXPECT_EQ(s.PrintOnReceiptPrinter, "Default Windows Printer");
  EXPECT_TRUE(s.HintsOn);
  EXPECT_FALSE(s.ReceiveAtStartup);
  EXPECT_EQ(s.FaxClassReceive, 1);
  EXPECT_EQ(s.MaximumBPSReceive, 9600);
  EXPECT_EQ(s.Version, "2.9w");
  EXPECT_FALSE(fs::exists(GetIniFileName())) << "loading never writes";
}

TEST_F(SettingsTest, ReceiveSideDefaultsToTheSendSideJustRead) {
  // With no receive keys present, the receive init string, class, rate and ECM copy the send
  // values that were just read.
  WriteIni("[Modem]\nInitString=AT&F&C1\nFaxClass=2\nMaximumBPS=14400\n[Dialing]\nECM=1\n");
  LoadSettings();
  EXPECT_EQ(AppSettings.InitStringReceive, "AT&F&C1");
  EXPECT_EQ(AppSettings.FaxClassReceive, 2);
  EXPECT_EQ(AppSettings.MaximumBPSReceive, 14400);
  EXPECT_TRUE(AppSettings.ECMReceive);

  // Receive keys that are present win over the send side, even when they hold 0.
  WriteIni("[Modem]\nFaxClass=2\nFaxClassReceive=0\n[Dialing]\nECM=1\n[Receive]\nECMReceive=0\n");
  LoadSettings();
  EXPECT_EQ(AppSettings.FaxClassReceive, 0);
  EXPECT_FALSE(AppSettings.ECMReceive);
}

TEST_F(SettingsTest, NumbersFollowTheProfileRules) {
  struct Case {
    const char *text;
    bool isNumber;
    int value;
  } cases[] = {{"0x2580", true, 9600}, {"0X3840", true, 14400}, {"4800", true, 4800},
               {" 7200 ", true, 7200}, {"abc", false, 0},       {"12abc", false, 0},
               {"true", false, 0},     {"$2580", false, 0},     {"", false, 0}};
  // Numbers are read like profile integers: 0x or 0X means hex (0x2580 is 9600), and blanks around
  // the number are trimmed. Text that is not wholly a number, including empty and $ hex, gives the
  // key's default: 9600 for the rate and 1 for the ring count.
  for (const auto &c : cases) {
    WriteIni(std::string("[Modem]\nMaximumBPS=") + c.text + "\n[Receive]\nAnswerOnRing=" + c.text +
             "\n");
    LoadSettings();
    EXPECT_EQ(AppSettings.MaximumBPS, c.isNumber ? c.value : 9600) << '"' << c.text << '"';
    EXPECT_EQ(AppSettings.AnswerOnRing, c.isNumber ? c.value : 1) << '"' << c.text << '"';
  }
  // Flags are numbers, with 0 false and 2 true. A port of -1 is kept as written.
  WriteIni("[Modem]\nComPort=-1\n[Hints]\nOn=0\n[Receive]\nAtStartup=2\n");
  LoadSettings();
  EXPECT_EQ(AppSettings.ComPort, -1);
  EXPECT_FALSE(AppSettings.HintsOn);
  EXPECT_TRUE(AppSettings.ReceiveAtStartup) << "any non-zero number is true";
}

TEST_F(SettingsTest, SaveThenLoadGivesEveryFieldBack) {
  // Loading comes first because saving before a load does nothing.
  LoadSettings();
  TAppSettings saved = Unusual();
  AppSettings = saved;
  SaveSettings();
  AppSettings = TAppSettings{};
  LoadSettings();
  // The print options travel only through their own pair.
  saved.PrintMultiPage = saved.PrintHeader = saved.PrintFooter = saved.PrintStretch = false;
  EXPECT_EQ(AppSettings, saved);
  EXPECT_NE(ReadIni().find("[Version]\nVersion=2.9w\n"), std::string::npos) << ReadIni();
}

TEST_F(SettingsTest, SavingKeepsEveryOtherLineAndUpdatesKeysInPlace) {
  // CRLF input with a comment, a blank line, a lower-case section, an upper-case key, an unknown
  // key and sections the settings code does not own.
  WriteIni("; QuorvaFAX settings\r\n"
           "[user]\r\n"
           "NAME=Old Name\r\n"
           "Nickname=keep me\r\n"
           "\r\n"
           "[CD Default Font]\r\n"
           "Name=Arial\r\n"
           "Size=12\r\n"
           "[CDMRU]\r\n"
           "File1=/home/ann/Covers/a.FCS\r\n"
           "[Printing]\r\n"
           "MultiPage=1\r\n"
           "Header=0\r\n");
  LoadSettings();
  EXPECT_EQ(AppSettings.UserName, "Old Name");
  AppSettings.UserName = "New Name";
  AppSettings.PrintHeader = true; // not saved by SaveSettings
  SaveSettings();
  std::string text = ReadIni();
  // After the save, each kept block appears with LF line ends, and the comment, unknown key and
  // foreign sections all come through.
  for (const char *kept :
       {"; QuorvaFAX settings\n", "[user]\n", "Nickname=keep me\n",
        "[CD Default Font]\nName=Arial\nSize=12\n", "[CDMRU]\nFile1=/home/ann/Covers/a.FCS\n",
        "[Printing]\nMultiPage=1\nHeader=0\n"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n---\n" << text;
  // NAME keeps its spelling and its place in [user]; only its value changes.
  EXPECT_NE(text.find("[user]\nNAME=New Name\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Old Name"), std::string::npos);

  // Reads [Printing]. Header=0 on disk overrides the true set in memory, which shows that
  // SaveSettings did not write it.
  LoadPrintOptions();
  EXPECT_TRUE(AppSettings.PrintMultiPage);
  EXPECT_FALSE(AppSettings.PrintHeader);
  AppSettings.PrintHeader = true;
  AppSettings.PrintStretch = true;
  // SavePrintOptions writes only its own section, so the [user] lines keep their order.
  SavePrintOptions();
  AppSettings.PrintHeader = AppSettings.PrintStretch = AppSettings.PrintMultiPage = false;
  LoadPrintOptions();
  EXPECT_TRUE(AppSettings.PrintMultiPage);
  EXPECT_TRUE(AppSettings.PrintHeader);
  EXPECT_TRUE(AppSettings.PrintStretch);
  EXPECT_FALSE(AppSettings.PrintFooter);
  EXPECT_NE(ReadIni().find("[user]\nNAME=New Name\nNickname=keep me\n"), std::string::npos);
}

// Before any load, SaveSettings writes nothing: an existing file stays byte for byte, and a
// missing one is not created.
TEST_F(SettingsTest, SaveBeforeLoadLeavesTheFileAlone) {
  const std::string original = "[User]\r\nName=Ann\r\n[Modem]\r\nComPort=1\r\n";
  WriteIni(original);
  SaveSettings();
  EXPECT_EQ(ReadIni(), original);
  fs::remove(GetIniFileName());
  SaveSettings();
  EXPECT_FALSE(fs::exists(GetIniFileName()));
}

TEST_F(SettingsTest, TheModemFixFollowsSaveTheWaitFlagOnlyLoad) {
  WriteIni("[Other]\nImposeWaitBeforePrinting=1\nUseMotorolaSM56Fix=1\n");
  LoadSettings();
  // Loading sets both globals from the file.
  EXPECT_TRUE(platform::GlobalUseMotorolaSM56Fix);
  EXPECT_TRUE(platform::GlobalImposeWaitBeforePrinting);
  AppSettings.UseMotorolaSM56Fix = false;
  AppSettings.ImposeWaitBeforePrinting = false;
  // Saving updates the modem-fix global at once. The wait flag's global changes only on the next
  // load.
  SaveSettings();
  EXPECT_FALSE(platform::GlobalUseMotorolaSM56Fix);
  EXPECT_TRUE(platform::GlobalImposeWaitBeforePrinting) << "takes effect at the next start";
  LoadSettings();
  EXPECT_FALSE(platform::GlobalImposeWaitBeforePrinting);
}

// A forked child saves under a file size limit smaller than the new file.
TEST_F(SettingsTest, AFailedWriteRaisesAndKeepsTheOldFile) {
  const std::string original = "[User]\nName=Ann\n";
  WriteIni(original);
  LoadSettings();
  AppSettings.UserName = std::string(4000, 'B');
  // The child runs under a 1000-byte file size limit while the new file needs over 4000 bytes for
  // the name alone. Its return value tells which path ran.
  int result = qvtest::RunWithFileSizeLimit(1000, [] {
    try {
      SaveSettings();
      return 1;
    } catch (const platform::EIniFileException &e) {
      // The message names the file and ends with the system's text for an oversized file.
      return std::string(e.what()) == "Unable to write to " + GetIniFileName() + ": File too large"
                 ? 0
                 : 2;
    } catch (...) {
      return 3;
    }
  });
  EXPECT_EQ(result, 0) << "1: no error, 2: other text, 3: other exception";
  // The old content survives, and the app folder holds only QV.INI, so nothing from the failed
  // attempt is left behind.
  EXPECT_EQ(ReadIni(), original);
  auto entries = std::distance(fs::directory_iterator(platform::GetAppDir()), {});
  EXPECT_EQ(entries, 1) << "no temporary file left beside QV.INI";
}
