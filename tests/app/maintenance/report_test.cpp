// The configuration report: its full text on a stand-in machine, sections left
// out when a probe fails, the Linux probes, the dialog and the X window list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "app/config_report.h"
#include "app/settings.h"
#include "app_ui/config_report_form.h"
#include "app_ui/x11_desktop.h"
#include "platform/folders.h"
#include "platform/qt/qt_date_time.h"
#include "tests/app/maintenance/support/fixture.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tests/xbase/support/tables.h"

using namespace app;
using namespace mtest;
namespace fs = std::filesystem;

namespace {

// getline adds no empty entry after a final line end, so "a\nb\n" and "a\nb" both give {"a", "b"}.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A machine that answers what the test says.
class TStandInSystem : public TSystemInfo {
public:
  std::string TodayLongDate() override { return "Monday, 14 December 2026"; }
  std::string BuildDateText() override { return "08/29/2000"; }
  std::optional<bool> ScreenSaverActive() override { return saver; }
  std::optional<std::string> WindowsVersion() override { return version; }
  std::optional<std::string> ProcessorInfo() override { return "x86_64 Test CPU @ 2.0GHz"; }
  std::optional<TScreenInfo> Screen() override { return screen; }
  // The fields line up with the golden text: load 37, then physical total and available, then swap
  // as swapTotal and half of it (2,147,483,648 gives 1,073,741,824 available), then virtual total
  // and 0 available.
  std::optional<TMemoryStatus> Memory() override {
    return TMemoryStatus{37, 8589934592ull, 5368709120ull, swapTotal, swapTotal / 2, 6442450944ull,
                         0};
  }
  std::optional<TLocaleInfo> Locale() override {
    return TLocaleInfo{"English (United States)", "German (Germany)", "USA",       "DEU", "M/d/yy",
                       "dddd, MMMM d, yyyy",      "h:mm AP",          "h:mm:ss AP"};
  }
  std::string ThousandsSeparator() override { return ","; }
  std::optional<std::vector<TModemPort>> ModemPorts() override { return ports; }
  std::optional<std::vector<TTopWindow>> TopWindows() override { return windows; }

  std::optional<bool> saver = true;
  std::optional<std::string> version = "Debian GNU/Linux 12 (bookworm) (version 6.1.0 build:#1 "
                                       "SMP x86_64)";
  // Width, height, bits per pixel and dpi. The golden text turns 16 bits into 65,535 colors and
  // 120 dpi into "Large font size".
  std::optional<TScreenInfo> screen = TScreenInfo{1024, 768, 16, 120};
  std::uint64_t swapTotal = 2147483648ull;
  std::optional<std::vector<TModemPort>> ports;
  // Only three entries reach the golden text. "  Mail  " loses its spaces, the untitled window is
  // left out, and the rest come out ordered without regard to case (Alpha, beta, Mail), whereas a
  // plain byte order would put "beta" last.
  std::optional<std::vector<TTopWindow>> windows = std::vector<TTopWindow>{
      {"  Mail  ", "Thunderbird"},
      {"", "NoTitle"},
      {"QuorvaFAX", "TApplication"},
      {"quorvafax - Outgoing", "X"},
      {"Configuration Information", "TConfigurationInfo"},
      {"Zanquo helper", "X"},
      {"Starting", "TStartingFaxForm"},
      {"beta", "Term"},
      {"Alpha", "Term"},
  };
};

class ReportTest : public testing::Test {
protected:
  // Both folders come from the program's folder lookups. The INI values feed the golden settings
  // text; for example, ComPort=2 shows as port 3 and ToneOrPulse=7 as "unknown".
  void SetUp() override {
    appDir_ = platform::GetAppDir();
    winDir_ = platform::GetWindowsDir();
    WriteFile(appDir_ + "QV.INI",
              "[Modem]\nComPort=2\nFaxClass=2\nFaxClassReceive=3\nInitString=AT&F\n"
              "MaximumBPS=14400\n[Dialing]\nToneOrPulse=7\nDialPrefix=*70,1-800\n"
              "DialSuffix=#12\nECM=1\nBlindDial=1\n[Resetting]\nString=ATZ\nAfterString=ATH\n"
              "[Receive]\nWav=ring.wav\nPrintOnReceipt=1\n[Other]\nUseMotorolaSM56Fix=1\n");
    // Settings are reset before loading, so values changed by an earlier test, such as the receipt
    // printer, do not carry over.
    AppSettings = TAppSettings{};
    LoadSettings();
    // PrintStretch is set after loading so the report shows "Yes" for it whatever the INI holds.
    AppSettings.PrintStretch = true;
  }

  std::string Report() { return JoinReportLines(BuildConfigurationReport(system_)); }

  std::string appDir_, winDir_;
  TStandInSystem system_;
};

// Everything after the Environment section up to the running applications.
std::string SettingsGolden(const std::string &appDir, const std::string &qvpdOut,
                           const std::string &qvpdExe) {
  return "[" + appDir +
         "QV.INI]\n"
         "\n"
         "{general}\n"
         "COM Port:             \t3\n"
         "Tone/Pulse:           \tunknown\n"
         "Reset String          \tATZ\n"
         "Post Reset String:    \tATH\n"
         "{sending}\n"
         "Fax Class:            \tClass 2\n"
         "Max BPS:              \t14400\n"
         "Modem Init:           \tAT&F\n"
         "ECM:                  \tYes\n"
         "Dial Prefix:          \t***,*-***\n"
         "Dial Suffix:          \t#**\n"
         "Dial Attempts:        \t3\n"
         "Retry Wait:           \t60\n"
         "Blind Dial:           \tYes\n"
         "Ignore Busy:          \tNo\n"
         "Renegotiate Between:  \tNo\n"
         "Alternate header font \tNo\n"
         "Larger send buffer    \tNo\n"
         "{receiving}\n"
         "Receive Fax Class:    \tClass 2.0\n"
         "Receive Max BPS:      \t14400\n"
         "Receive Init String:  \tAT&F\n"
         "Answer On Ring:       \t1\n"
         "Receive Startup:      \tNo\n"
         "ECM Receive:          \tYes\n"
         "WAV File:             \tring.wav\n"
         "Print On Receipt:     \tYes\n"
         "Printer (POR):        \tDefault System Printer\n"
         "Alternate naming rec  \tNo\n"
         "Larger rec buffer     \tNo\n"
         "{misc}\n"
         "SM56 Fix              \tYes\n"
         "RAGE MOBILITY FIX     \tNo\n"
         "ShowHint:             \tYes\n"
         "Disable Prefix:       \tNo\n"
         "{printing}\n"
         "Print Multi           \tNo\n"
         "Print Header          \tNo\n"
         "Print Footer          \tNo\n"
         "Print Stretch         \tYes\n"
         "{qvpd}\n"
         "QVPDOUT:              \t" +
         qvpdOut + "\nQVPDEXE:              \t" + qvpdExe + "\nProgram Path          \t" + appDir +
         "\n";
}

} // namespace

TEST_F(ReportTest, GoldenTextFromTheStandInMachine) {
  // The send log uses CRLF line ends and the receive log uses LF, yet both appear with plain "\n".
  // Only the dial prefix and suffix lines have their digits masked, and the "Fax#" line stays as
  // written.
  WriteFile(appDir_ + "Lastsend.log",
            "Start: Monday\r\nDial Prefix: 1800,555\r\nFax#: 5550100\r\nFinish: Monday\r\n");
  WriteFile(appDir_ + "LASTREC.LOG", "Start: Tuesday\nDial Suffix: #99\nFinish: Tuesday\n");
  const std::string expected =
      "Monday, 14 December 2026\n"
      "\n"
      "[Product]\n"
      "Program:     \tQuorvaFAX\n"
      "Version:     \t2.9w\n"
      "Build Date:  \t08/29/2000\n"
      "\n"
      "[Environment]\n"
      "Screen Saver:\tScreen blanking is on\n"
      "System:      \tDebian GNU/Linux 12 (bookworm) (version 6.1.0 build:#1 SMP x86_64)\n"
      "CPU:         \tProcessor:  x86_64 Test CPU @ 2.0GHz\n"
      "Video:       \t1024 x 768 x 65,535 colors\n"
      "Font:        \tLarge font size (120 dpi)\n"
      "Memory Load: \t37\n"
      "Phys Memory: \tTotal: 8,589,934,592;    Available: 5,368,709,120\n"
      "Swap:        \tTotal: 2,147,483,648;    Available: 1,073,741,824\n"
      "Virt Memory: \tTotal: 6,442,450,944;    Available: 0\n"
      "Language:    \tUser: English (United States);    System: German (Germany)\n"
      "Country:     \tUser: USA;    System: DEU\n"
      "Date Format: \tShort: M/d/yy;    Long: dddd, MMMM d, yyyy\n"
      "Time Format: \tShort: h:mm AP;    Long: h:mm:ss AP\n"
      "\n"
      "\n" +
      SettingsGolden(appDir_, "not found", "not found") +
      "\n"
      "[Other Running Applications (Window, Window Class)]\n"
      "\n"
      "Alpha  (Term)\n"
      "beta  (Term)\n"
      "Mail  (Thunderbird)\n"
      "\n"
      "[Last Send Session]\n"
      "\n"
      "Start: Monday\n"
      "Dial Prefix: ****,***\n"
      "Fax#: 5550100\n"
      "Finish: Monday\n"
      "\n"
      "\n"
      "[Last Receive Session]\n"
      "\n"
      "Start: Tuesday\n"
      "Dial Suffix: #**\n"
      "Finish: Tuesday\n"
      "\n";
  EXPECT_EQ(Report(), expected);
}

// The lines whose values come from the desktop, the memory and the stored
// receipt printer say what they mean on Linux; the stored value stays.
TEST_F(ReportTest, MachineLinesSayWhatTheyMeanOnLinux) {
  // Each case sets a dpi, a swap total and a stored printer, and lists lines that must appear in
  // the report.
  struct Case {
    const char *what;
    int pixelsPerInch;
    std::uint64_t swap;
    const char *printer;
    std::vector<std::string> lines;
  } cases[] = {
      {"standard fonts, no swap, the default printer",
       96,
       0,
       "Default Windows Printer",
       {"Font:        \tStandard font size (96 dpi)", "Swap:        \tnone",
        "Printer (POR):        \tDefault System Printer"}},
      {"large fonts, swap, a named printer",
       120,
       1024,
       "Office_Laser",
       {"Font:        \tLarge font size (120 dpi)",
        "Swap:        \tTotal: 1,024;    Available: 512", "Printer (POR):        \tOffice_Laser"}},
      {"scaled fonts",
       144,
       0,
       "Default Windows Printer",
       {"Font:        \tCustom font size (144 dpi)"}},
  };
  for (const Case &c : cases) {
    // The dpi decides the font line: 96 is standard, 120 is large and 144 is custom.
    system_.screen = TScreenInfo{1920, 1080, 24, c.pixelsPerInch};
    // A swap total of 0 prints "none". A total of 1024 prints that figure and half of it as
    // available.
    system_.swapTotal = c.swap;
    AppSettings.PrintOnReceiptPrinter = c.printer;
    const std::vector<std::string> lines = BuildConfigurationReport(system_);
    for (const std::string &line : c.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << c.what << ": " << line;
    // No report line may keep any of these wordings in any case.
    for (const std::string &line : lines)
      for (const char *old : {"Windows", "Page File", "Registry", "Fonts in use"})
        EXPECT_EQ(line.find(old), std::string::npos) << c.what << ": " << line;
    // The report only changes how the stored "Default Windows Printer" is displayed; the setting
    // itself keeps that value.
    EXPECT_EQ(AppSettings.PrintOnReceiptPrinter, c.printer);
  }
}

TEST_F(ReportTest, ProbesThatFailLeaveTheirLinesOut) {
  system_.saver = std::nullopt;
  system_.version = std::nullopt;
  system_.screen = std::nullopt;
  system_.windows = std::nullopt;
  std::string text = Report();
  // The leading line end keeps "System:" from matching the Language and Country lines, which
  // contain "System: " after a user value.
  for (const char *gone : {"Screen Saver:", "\nSystem:", "Video:", "Font:"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  // With the saver and version probes empty, the CPU line follows the heading directly.
  EXPECT_NE(text.find("[Environment]\nCPU:"), std::string::npos);
  // Without a desktop the heading stands alone; without logs the report ends there.
  EXPECT_TRUE(text.ends_with("[Other Running Applications (Window, Window Class)]\n\n")) << text;
}

TEST_F(ReportTest, TheModemSectionFollowsThePortFolder) {
  // The modem section sits between the last Environment line with its blank line and the settings
  // heading.
  const std::string after = "Time Format: \tShort: h:mm AP;    Long: h:mm:ss AP\n\n";
  const std::string settings = "[" + appDir_ + "QV.INI]";
  struct Case {
    const char *name;
    std::optional<std::vector<TModemPort>> ports;
    std::string section;
  };
  // A missing port folder leaves no section at all. An empty folder gives the heading alone, and a
  // port with no manufacturer, model or driver shows just its Port line.
  const Case cases[] = {
      {"no folder", std::nullopt, ""},
      {"no links", std::vector<TModemPort>{}, "[Modem Ports]\n\n"},
      {"two ports",
       std::vector<TModemPort>{{"COM1", "/dev/ttyUSB0", "Acme", "Fax 56k", "ftdi_sio"},
                               {"COM3", "/dev/pts/7", "", "", ""}},
       "[Modem Ports]\n\nManufacturer:         \tAcme\nModel:                "
       "\tFax 56k\nDriver:               \tftdi_sio\nPort:                 \tCOM1 -> "
       "/dev/ttyUSB0\n\nPort:                 \tCOM3 -> /dev/pts/7\n"},
  };
  for (const Case &c : cases) {
    system_.ports = c.ports;
    EXPECT_NE(Report().find(after + c.section + "\n" + settings), std::string::npos) << c.name;
  }
}

TEST_F(ReportTest, ThePortFolderIsReadWithItsLinks) {
  const std::string ports = qvtest::ScratchDir() + "ports/";
  fs::remove_all(ports); // a repeated run starts without the last run's links
  // std::nullopt while the folder does not exist, and an empty list once it exists with nothing in
  // it.
  EXPECT_FALSE(ListModemPorts(ports));
  fs::create_directories(ports);
  EXPECT_EQ(ListModemPorts(ports)->size(), 0u);
  // A new pseudo-terminal gives the COM2 link a real device to point at. The master stays open
  // through the listing so that device still exists.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string pty = ptsname(master);
  fs::create_symlink(pty, ports + "COM2");
  WriteFile(ports + "COM5", "a plain file is no port");
  fs::create_symlink("/dev/null", ports + "notes");
  auto found = ListModemPorts(ports);
  close(master);
  ASSERT_TRUE(found);
  // Of the three entries only the COM2 link to the pseudo-terminal is listed. The plain file COM5
  // and the "notes" link to /dev/null are not.
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].Port, "COM2");
  EXPECT_EQ((*found)[0].Target, pty);
  EXPECT_EQ((*found)[0].Driver, "") << "a pseudo-terminal has no device";
}

TEST_F(ReportTest, TheLocationFileLinesFollowQvpdIni) {
  // Cuts the report from "QVPDOUT:" up to "Program Path", leaving just the two location lines.
  auto dump = [&] {
    std::string text = Report();
    auto at = text.find("QVPDOUT:");
    return text.substr(at, text.find("Program Path") - at);
  };
  EXPECT_EQ(dump(), "QVPDOUT:              \tnot found\nQVPDEXE:              \tnot found\n");
  // The file is written as qvpd.ini, while the later directory is named QVPD.INI; the report picks
  // up both.
  WriteFile(winDir_ + "qvpd.ini",
            "[Location]\nQVOutPath=/home/u/fax/SEND/\nQVExecutable=/usr/bin/qv\n");
  EXPECT_EQ(dump(), "QVPDOUT:              \t/home/u/fax/SEND/\nQVPDEXE:              \t"
                    "/usr/bin/qv\n");
  fs::remove(winDir_ + "qvpd.ini");
  // A directory where the file should be gives empty values rather than "not found".
  fs::create_directory(winDir_ + "QVPD.INI");
  EXPECT_EQ(dump(), "QVPDOUT:              \t\nQVPDEXE:              \t\n") << "unreadable";
}

TEST(ReportHelpers, SmallConversions) {
  // FormatThousands groups digits by three with the given separator, for example 1000 with "."
  // gives "1.000", and it holds up to the largest uint64.
  EXPECT_EQ(FormatThousands(0, ","), "0");
  EXPECT_EQ(FormatThousands(999, ","), "999");
  EXPECT_EQ(FormatThousands(1000, "."), "1.000");
  EXPECT_EQ(FormatThousands(18446744073709551615ull, ","), "18,446,744,073,709,551,615");
  // Most depths give 2 to the power of bits, but 16 gives 65535 rather than 65536, 32 stays at
  // 24-bit's 16777216, and a depth not in the table, such as 30, comes back as 30.
  const std::pair<int, std::uint64_t> colors[] = {{1, 2},         {4, 16},     {8, 256},
                                                  {15, 32768},    {16, 65535}, {24, 16777216},
                                                  {32, 16777216}, {30, 30}};
  for (auto [bits, count] : colors)
    EXPECT_EQ(ColorCount(bits), count) << bits;
  EXPECT_EQ(ToneOrPulseText(0), "Tone");
  EXPECT_EQ(ToneOrPulseText(1), "Pulse");
  EXPECT_EQ(ToneOrPulseText(-1), "unknown");
  // MaskDigits turns every digit into '*' and leaves everything else alone.
  EXPECT_EQ(MaskDigits("*70, 1-800 (x9)"), "***, *-*** (x*)");
}

TEST(ReportHelpers, MemoryOfMeminfoInBytesWithoutWrapping) {
  // kB figures become bytes (16000000 kB gives 16,384,000,000). The load comes from MemAvailable,
  // not MemFree: (16000000 - 4000000) / 16000000 is 75 percent.
  auto m = ParseMemInfo("MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    4000000 kB\n"
                        "SwapTotal:       8000000 kB\nSwapFree:        7000000 kB\n"
                        "CommitLimit:    16000000 kB\nCommitted_AS:   20000000 kB\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->TotalPhys, 16384000000ull);
  EXPECT_EQ(m->AvailPhys, 4096000000ull);
  EXPECT_EQ(m->Load, 75u);
  EXPECT_EQ(m->TotalPageFile, 8192000000ull);
  EXPECT_EQ(m->AvailPageFile, 7168000000ull);
  EXPECT_EQ(m->TotalVirtual, 16384000000ull);
  // Committed_AS (20000000) is over CommitLimit (16000000), and the available virtual memory
  // floors at 0 instead of wrapping.
  EXPECT_EQ(m->AvailVirtual, 0u) << "more committed than the limit";
  EXPECT_FALSE(ParseMemInfo("garbage\n"));
}

// The real machine, read by the report and by the test on its own.
TEST(ReportMachine, TheLinuxProbesAgreeWithTheSystem) {
  std::map<std::string, std::uint64_t> kb;
  std::istringstream meminfo(ReadFile("/proc/meminfo"));
  // Each line is a key with its colon, then a number, and the rest of the line (such as "kB") is
  // skipped.
  for (std::string key; meminfo >> key;) {
    std::uint64_t value = 0;
    meminfo >> value;
    kb[key] = value;
    meminfo.ignore(1000, '\n');
  }
  TQtSystemInfo system;
  auto m = system.Memory();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->TotalPhys, kb["MemTotal:"] * 1024);
  EXPECT_EQ(m->TotalPageFile, kb["SwapTotal:"] * 1024);
  EXPECT_EQ(m->TotalVirtual, kb["CommitLimit:"] * 1024);

  const std::string out = qvtest::ScratchDir() + "uname.txt";
  ASSERT_EQ(xbtest::RunProgram({"uname", "-r"}, out), 0);
  std::string release = ReadFile(out);
  // The trailing line end from uname is cut so the release can sit inside the expected "(version
  // ... build:" text.
  release.erase(release.find_last_not_of("\n") + 1);
  std::vector<std::string> lines;
  ASSERT_NO_THROW(lines = BuildConfigurationReport(system));
  bool found = false;
  for (const auto &line : lines)
    found = found || (line.starts_with("System:      \t") &&
                      line.find("(version " + release + " build:") != std::string::npos);
  EXPECT_TRUE(found) << release;
}

class ReportDialogTest : public MainWindowTest {};

TEST_F(ReportDialogTest, TheCommandShowsTheReportFromItsFirstLine) {
  // The hook answers the dialog by showing it and checking its state without entering its loop.
  answers_["TConfigurationInfo"] = [](QDialog &d) {
    auto &info = static_cast<TConfigurationInfo &>(d);
    info.show();
    EXPECT_EQ(info.windowTitle(), "Configuration Information");
    EXPECT_TRUE(info.Label1->text().startsWith(
        "If you are sending a message to Orvane Technical Support, the following \n"));
    EXPECT_TRUE(info.Memo1->isReadOnly());
    EXPECT_EQ(info.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(info.Memo1->textCursor().position(), 0);
    const QStringList lines = info.Memo1->toPlainText().split('\n');
    EXPECT_EQ(lines.value(2), "[Product]");
    EXPECT_EQ(lines.value(3), "Program:     \tQuorvaFAX");
    EXPECT_FALSE(info.CopyPasteMemo->isVisibleTo(&info));
    Snap(info, "config_report");
    return 1;
  };
  screen_->ConfigurationInformation1Click();
  EXPECT_EQ(dialogs_, std::vector<std::string>{"TConfigurationInfo"});
}

TEST_F(ReportDialogTest, CopyAndSaveAsSayWhatTheyDid) {
  TConfigurationInfo info;
  // Each report line is written followed by "\n", as the clipboard and the saved file both show.
  info.SetReport({"first", "second\tvalue"});
  info.Button1->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "first\nsecond\tvalue\n");

  const std::string saved = qvtest::ScratchDir() + "report.txt";
  answers_["SaveDialog1"] = [&](QDialog &d) {
    auto &save = static_cast<QFileDialog &>(d);
    // The save dialog opens in the program folder and offers only text files.
    EXPECT_EQ(save.directory().absolutePath().toStdString() + "/", appDir_);
    EXPECT_EQ(save.defaultSuffix(), "txt");
    EXPECT_EQ(save.nameFilters(), QStringList{"Text files (*.txt *.TXT)"});
    save.selectFile(QString::fromStdString(saved));
    return 1;
  };
  info.Button3->click();
  EXPECT_EQ(ReadFile(saved), "first\nsecond\tvalue\n");

  const std::string plain = qvtest::ScratchDir() + "plainfile";
  WriteFile(plain, "x");
  answers_["SaveDialog1"] = [&](QDialog &d) {
    // The target's parent is a plain file, so the write fails with "Not a directory".
    static_cast<QFileDialog &>(d).selectFile(QString::fromStdString(plain + "/r.txt"));
    return 1;
  };
  info.Button3->click();
  // Returning 2 cancels the save dialog. Four button clicks then yield only three boxes, because
  // the cancelled save shows none.
  answers_["SaveDialog1"] = [](QDialog &) { return 2; };
  info.Button3->click();

  auto boxes = fakes_.messages.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].Text, "Information copied to the clipboard");
  EXPECT_EQ(boxes[0].Caption, "Configuration Information");
  EXPECT_EQ(boxes[0].Flags, platform::MB_ICONINFORMATION);
  EXPECT_EQ(boxes[1].Text, "Information was saved as: " + saved);
  EXPECT_EQ(boxes[1].Flags, platform::MB_ICONINFORMATION);
  EXPECT_EQ(boxes[2].Text, "Unable to write to " + plain + "/r.txt: Not a directory");
  EXPECT_EQ(boxes[2].Flags, platform::MB_ICONSTOP);
}

// The tool prints what the dialog shows (the memory figures change by the moment).
TEST_F(ReportDialogTest, QvreportPrintsTheDialogsLines) {
  int rc = -1;
  // QV_REPORT_TOOL is run and its printed output is captured as lines, and it must exit with 0.
  std::vector<std::string> printed = Lines(qvtest::RunAndRead({QV_REPORT_TOOL}, rc, "", true));
  ASSERT_EQ(rc, 0);
  // Both use the locale's date formats, as the program does.
  platform::TDateTimeFormats formats = platform::DateTimeFormats();
  platform::InstallLocaleDateTimeFormats();
  LoadSettings();
  LoadPrintOptions();
  TQtSystemInfo system;
  std::vector<std::string> shown;
  answers_["TConfigurationInfo"] = [&](QDialog &d) {
    // The memo has no line end after its last line; the tool ends every line.
    shown = Lines(static_cast<TConfigurationInfo &>(d).Memo1->toPlainText().toStdString() + "\n");
    return 1;
  };
  screen_->ConfigurationInformation1Click();
  platform::SetDateTimeFormats(formats);
  // The memory lines differ between the two reads and are dropped from both before the
  // line-by-line comparison.
  auto volatileLine = [](const std::string &line) {
    for (const char *label : {"Memory Load:", "Phys Memory:", "Swap:", "Virt Memory:"})
      if (line.starts_with(label))
        return true;
    return false;
  };
  std::erase_if(printed, volatileLine);
  std::erase_if(shown, volatileLine);
  ASSERT_EQ(printed.size(), shown.size());
  for (std::size_t i = 0; i < printed.size(); ++i)
    EXPECT_EQ(printed[i], shown[i]) << "line " << i;
  // More than 60 lines rules out two matching but nearly empty reports.
  EXPECT_GT(printed.size(), 60u);
}

// Under a real X server: the other programs' windows are listed, ours are not,
// and the server's screen saver and depth show.
TEST(ReportX11, AnXmessageWindowIsListedUnderXvfb) {
  // The run under Xvfb sets QV_REPORT_X11_CHILD, and this guard keeps that run from starting Xvfb
  // again.
  if (getenv("QV_REPORT_X11_CHILD"))
    GTEST_SKIP() << "runs the child";
  char self[4096];
  // readlink writes no terminating zero, so one byte is kept free and set to 0.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const std::string out = qvtest::ScratchDir() + "x11.txt";
  // The same test binary runs again under a virtual 800x600 screen at 16 bits, limited to the
  // child test.
  int rc = xbtest::RunProgram({"xvfb-run", "-a", "-s", "-screen 0 800x600x16", "env",
                               "QT_QPA_PLATFORM=xcb", "QV_REPORT_X11_CHILD=1", self,
                               "--gtest_filter=ReportX11Child.*"},
                              out);
  std::string log = ReadFile(out);
  EXPECT_EQ(rc, 0) << log;
  // A skipped child test does not count as passed, so this proves the child really ran.
  EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

TEST(ReportX11Child, ListsOtherWindowsOnly) {
  if (!getenv("QV_REPORT_X11_CHILD"))
    GTEST_SKIP() << "run by ReportX11 under Xvfb";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  pid_t peer = fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    // If exec fails, 127 ends the peer at once.
    execlp("xmessage", "xmessage", "-title", "Peer window title", "hello", nullptr);
    _exit(127);
  }
  QWidget own;
  own.setWindowTitle("Own helper window");
  own.show();
  TQtSystemInfo system;
  auto listed = [&](const std::string &title) {
    auto windows = system.TopWindows();
    return windows && std::any_of(windows->begin(), windows->end(),
                                  [&](const TTopWindow &w) { return w.Title == title; });
  };
  // Waits up to 10 s for the peer's window to reach the list, because it maps some time after the
  // fork.
  bool seen = QTest::qWaitFor([&] { return listed("Peer window title"); }, 10000);
  std::vector<std::string> lines = BuildConfigurationReport(system);
  // The peer is stopped and reaped before the assertion, so it is cleaned up even when the window
  // never showed.
  kill(peer, SIGTERM);
  waitpid(peer, nullptr, 0);
  ASSERT_TRUE(seen);
  auto has = [&](const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("Peer window title  (Xmessage)"));
  EXPECT_TRUE(has("Screen Saver:\tScreen blanking is on"));
  // The 16-bit Xvfb screen gives 65,535 colors, as in the golden text.
  EXPECT_TRUE(has("Video:       \t800 x 600 x 65,535 colors"));
  for (const auto &line : lines)
    EXPECT_EQ(line.find("Own helper window"), std::string::npos);
}
