// The modem set-up helpers: the port search, the fax class check on a modem
// and on a missing port, and the init string helper and its dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <memory>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/modem_setup.h"
#include "app/qt/radio_group.h"
#include "app/settings.h"
#include "app_ui/check_fax_class_form.h"
#include "app_ui/find_modem_form.h"
#include "app_ui/init_string_helper_form.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "serial/com_port.h"
#include "serial/port_resolver.h"
#include "tests/app/modem/other_user.h"
#include "tests/app/modem/scripted_modem.h"
#include "tests/app/support/fake_services.h"
#include "tests/common/test_dirs.h"

using namespace app;
using qvtest::CallerClock;
using qvtest::kSilent;
using qvtest::ScriptedModem;

namespace {

// A modem's answer to a command it accepts; ScriptedModem treats an answer holding "OK" as needing
// no wait ended.
const std::string kOk = "\r\nOK\r\n";

// Another process holding a port: it opens and locks the device, then waits
// until the test lets it go.
class PortHolder {
public:
  // Two pipes: through ready the child reports whether it opened the device and took an exclusive
  // non-blocking flock, and stop_ keeps the child blocked in read. Held is true only when the
  // child wrote '1'; if a pipe cannot be made, the constructor returns early and Held stays false.
  explicit PortHolder(const std::string &device) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(stop_) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      close(stop_[1]);
      close(ready[0]);
      int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
      (void)!write(ready[1], &ok, 1);
      char c;
      (void)!read(stop_[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(stop_[0]);
    char ok = '0';
    held_ = read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
  }
  // Closing the stop pipe would end the child's read, but it is also killed and reaped, so no
  // child outlives the holder.
  ~PortHolder() {
    close(stop_[1]);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Held() const { return held_; }

private:
  pid_t pid_ = -1;
  int stop_[2] = {-1, -1};
  bool held_ = false;
};

// COM1 .. COM6 as a test lays them out: a scripted modem (M), a silent device
// (S), a link to a missing device (X) or a port another process holds (L).
class PortBench {
public:
  // Each character of layout picks the kind of COMn for n = 1 to 6, the first for COM1. 'X' puts a
  // link to a path that does not exist in the port folder; 'L' makes a pseudo-terminal that a
  // PortHolder locks. Any other kind gets a ScriptedModem, with three OK answers for 'M' and two
  // silences otherwise. Modems start neither settling nor engaged, so none moves time until the
  // open hook arms it.
  PortBench(CallerClock &clock, const std::string &layout, int settleWaits) {
    for (int n = 1; n <= 6; ++n) {
      char kind = layout[static_cast<std::size_t>(n - 1)];
      if (kind == 'X') {
        std::string link = serial::PortFolder() + "COM" + std::to_string(n);
        std::filesystem::remove(link);
        std::filesystem::create_symlink(qvtest::ScratchDir() + "/no-such-device", link);
        links_.push_back(link);
        continue;
      }
      auto pty = std::make_unique<serial::PtyPort>(n);
      EXPECT_TRUE(pty->Ok()) << pty->Error();
      if (kind == 'L')
        holders_.push_back(std::make_unique<PortHolder>(pty->SlavePath()));
      else
        modems_[n] = std::make_unique<ScriptedModem>(
            *pty, clock,
            kind == 'M' ? std::vector<std::optional<std::string>>{kOk, kOk, kOk}
                        : std::vector<std::optional<std::string>>{kSilent, kSilent},
            false, false);
      ptys_.push_back(std::move(pty));
    }
    // A holder that failed to lock would let an 'L' port open like a free one.
    for (auto &h : holders_)
      EXPECT_TRUE(h->Held());
    port.SetPromptForPort(false);
    // Counts each open that reaches the hook, arms the modem on that number to end settleWaits
    // waits, then calls OnOpen; a number without a modem is only counted.
    port.PortOpenHook = [this, settleWaits](serial::TQfxCustomComPort &p) {
      ++opens;
      if (auto m = modems_.find(p.ComNumber()); m != modems_.end())
        m->second->Arm(settleWaits);
      if (OnOpen)
        OnOpen(p.ComNumber());
    };
    // Releasing on close keeps this modem from ending waits made on the next port tried.
    port.PortCloseHook = [this](serial::TQfxCustomComPort &p) {
      if (auto m = modems_.find(p.ComNumber()); m != modems_.end())
        m->second->Release();
    };
  }
  // Holders go first, then modems stop their threads while the pseudo-terminals they read still
  // exist; the 'X' links are removed because they live in the shared port folder.
  ~PortBench() {
    holders_.clear();
    modems_.clear();
    for (const auto &link : links_)
      std::filesystem::remove(link);
  }

  // Scripts the modem on port n anew.
  ScriptedModem &Modem(int n, std::vector<std::optional<std::string>> answers, CallerClock &clock) {
    // The old modem is destroyed before the new one starts, so two threads never read one
    // pseudo-terminal; the new one is disengaged until the next open arms it.
    for (auto &pty : ptys_)
      if (pty->LinkPath() == serial::PortFolder() + "COM" + std::to_string(n)) {
        modems_[n].reset();
        modems_[n] = std::make_unique<ScriptedModem>(*pty, clock, answers, false, false);
      }
    return *modems_[n];
  }

  // The one port the forms and helpers open and close; the constructor gave it the hooks that feed
  // opens and OnOpen.
  serial::TQfxComPort port;
  int opens = 0;
  std::function<void(int)> OnOpen;

private:
  std::vector<std::unique_ptr<serial::PtyPort>> ptys_;
  std::map<int, std::unique_ptr<ScriptedModem>> modems_;
  std::vector<std::unique_ptr<PortHolder>> holders_;
  std::vector<std::string> links_;
};

class ModemSetupTest : public testing::Test {
protected:
  // AppSettings is global, so each test starts from defaults.
  void SetUp() override { AppSettings = TAppSettings{}; }

  CallerClock clock_;
  // Declared after clock_ so the clock exists when the scoped source takes it; every wait in these
  // tests then runs on that fake clock.
  platform::TScopedTickSource useClock_{clock_};
  qvtest::TFakeServices fakes_;
};

std::string Text(const QLabel *label) { return label->text().toStdString(); }

// Shows the dialog as its callers do and waits until its run is over.
template <class Form> void ShowUntilDone(Form &form) {
  form.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.OkButton->isHidden(); }, 30000));
  form.hide();
}

// "XMSMLS" finds COM2, the first modem, although COM4 also has one. "SXLSXS" has no modem but a
// held port, giving the busy text; "XSSXSX" has neither, giving the none text.
TEST_F(ModemSetupTest, FindModemProbesSixPorts) {
  const std::string found =
      "A modem was found on Com Port 2. We suggest setting the Port as Com 2.";
  const std::string busy =
      "No modem found. Please make sure that all communication programs (internet, AOL, etc) are "
      "closed, and then try again. If you know which Com port your modem uses, you can also just "
      "set the Port to that setting";
  const std::string none =
      "No modem found. If you know which Com port your modem uses, you can also just set the "
      "Port to that setting. Please note that QuorvaFAX does not work with CABLE, DSL or ISDN "
      "connections.";
  const struct {
    const char *layout;
    int foundPort;
    std::string conclusion;
  } cases[] = {
      {"XMSMLS", 2, found},
      {"SXLSXS", -1, busy},
      {"XSSXSX", -1, none},
  };
  const std::map<char, std::string> results = {{'M', "MODEM"},
                                               {'S', "Unknown"},
                                               {'X', "Port does not exist"},
                                               {'L', "Port is already open (could be modem)"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout);
    fakes_.messages.Records.clear();
    // settleWaits 1: each armed modem ends one wait after its port opens.
    PortBench bench(clock_, c.layout, 1);
    TFindModemForm form;
    form.Port = &bench.port;
    bool okSeenEarly = false;
    // Runs during every open: OK must still be hidden, the port's label must read TESTING, and a
    // second activation must not start another search, which would raise the open count.
    bench.OnOpen = [&](int n) {
      okSeenEarly |= !form.OkButton->isHidden();
      EXPECT_EQ(Text(form.findChild<QLabel *>(QString("Label%1").arg(n))),
                "Com " + std::to_string(n) + ": TESTING");
      // Activated again mid-run: nothing new starts.
      form.FormActivate();
    };
    ShowUntilDone(form);

    int tried = 0;
    for (int n = 1; n <= 6; ++n) {
      char kind = c.layout[n - 1];
      // Only 'M' and 'S' ports are expected to reach the open hook; an 'X' port has no device and
      // an 'L' port is locked.
      tried += kind == 'M' || kind == 'S';
      // The device is where the port's link points, a pseudo-terminal or nowhere.
      const std::string device =
          std::filesystem::read_symlink(serial::PortFolder() + "COM" + std::to_string(n))
              .lexically_normal()
              .string();
      const QLabel *label = form.findChild<QLabel *>(QString("Label%1").arg(n));
      // The tooltip carries the full device; the label may be shortened, but it must fit its width
      // and keep the "Com n (" start.
      EXPECT_EQ(label->toolTip().toStdString(),
                "Com " + std::to_string(n) + " (" + device + "): " + results.at(kind));
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                label->contentsRect().width())
          << Text(label) << ": a long device is shortened to fit";
      EXPECT_TRUE(Text(label).starts_with("Com " + std::to_string(n) + " (")) << Text(label);
    }
    EXPECT_EQ(bench.opens, tried) << "every port is tried once";
    EXPECT_FALSE(okSeenEarly);
    EXPECT_EQ(form.FoundPort, c.foundPort);
    EXPECT_EQ(Text(form.Label7), c.conclusion);
    EXPECT_EQ(form.windowTitle(), "Find Modem");
    // One beep per search, whatever the layout.
    EXPECT_EQ(fakes_.messages.BeepCount(), 1);
    EXPECT_FALSE(bench.port.Open());
  }
}

// What Find Modem names for each port: the target of its link, read as the
// user wrote it, or the serial port the number means without one.
TEST(PortDevice, IsWhereTheLinkPoints) {
  const std::string folder = serial::PortFolder();
  struct Case {
    int com;
    const char *target; // nullptr: no link
    std::string device;
  } cases[] = {
      {1, nullptr, "/dev/ttyS0"},
      {3, "/dev/ttyUSB0", "/dev/ttyUSB0"},
      {4, "/dev/serial/by-id/usb-Modem-if00", "/dev/serial/by-id/usb-Modem-if00"},
      {5, "sub/.././modem5", folder + "modem5"},
  };
  for (const Case &c : cases) {
    const std::string link = folder + "COM" + std::to_string(c.com);
    // Removed before and after, so a link left by another test or row cannot change the answer.
    std::filesystem::remove(link);
    if (c.target)
      std::filesystem::create_symlink(c.target, link);
    EXPECT_EQ(PortDevice(c.com), c.device) << c.com;
    std::filesystem::remove(link);
  }
}

// Only COM4 holds a modem. The modal hook stands in for the dialog's run, showing it until done
// and returning 1. The scripted IDYES accepts the offered Com 4, so the group moves to index 3,
// its fourth item.
TEST_F(ModemSetupTest, FindModemButtonOffersTheFoundPort) {
  PortBench bench(clock_, "SXSMXS", 1);
  TRadioGroup group;
  group.SetItems({"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"});
  group.SetItemIndex(0);
  auto previous = platform::SetModalRunHook([](QDialog &dialog) {
    auto &form = static_cast<TFindModemForm &>(dialog);
    ShowUntilDone(form);
    return 1;
  });
  fakes_.messages.Script(platform::IDYES);
  FindModemForPortGroup(bench.port, group, nullptr);
  // Restored so that later dialogs run through the earlier hook again.
  platform::SetModalRunHook(previous);
  ASSERT_EQ(fakes_.messages.Boxes().size(), 1u);
  EXPECT_EQ(fakes_.messages.Boxes()[0].Text, "Set Com Port to Com 4");
  EXPECT_EQ(fakes_.messages.Boxes()[0].Caption, "Com Port");
  EXPECT_EQ(group.ItemIndex(), 3);
  EXPECT_EQ(bench.port.ComNumber(), 1) << "the port is left at the chosen item";
}

// Any other open failure shows its code's text: here access refused to the
// port's user.
TEST_F(ModemSetupTest, FindModemShowsOtherOpenFailures) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to become another user";
  serial::PtyPort pty(2);
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  chmod(pty.SlavePath().c_str(), 0600);
  int exitCode = 0;
  // An empty device makes a link to nothing in the helper's folder, so COM1 and COM3 to COM6
  // report "Port does not exist".
  std::string labels = qvtest::RunAsNobodyWithPorts(
      {{1, ""}, {2, pty.SlavePath()}, {3, ""}, {4, ""}, {5, ""}, {6, ""}},
      [] {
        serial::TQfxComPort port;
        std::string text;
        TPortProbeEvents events;
        // Collects each port's label in probe order, then appends the conclusion.
        events.Tried = [&](int, const std::string &label) { text += label + "\n"; };
        TPortProbeResult result = ProbeComPorts(port, events);
        return text + PortProbeConclusion(result);
      },
      exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_NE(labels.find("Com 2 (" + pty.SlavePath() + "): File access denied\n"), std::string::npos)
      << labels;
  // The other links point into the helper's own folder.
  const std::string results = std::regex_replace(labels, std::regex(R"( \([^)]*\):)"), ":");
  EXPECT_EQ(results.substr(0, results.find("No modem")),
            "Com 1: Port does not exist\nCom 2: File access denied\nCom 3: Port does not "
            "exist\nCom 4: Port does not exist\nCom 5: Port does not exist\nCom 6: Port does "
            "not exist\n");
  // The no-modem text with the cable hint, not the busy one, shows that a refused port is not
  // counted as held.
  EXPECT_NE(labels.find("CABLE, DSL or ISDN"), std::string::npos) << "access refused is not busy";
}

// answers are the modem's replies to AT and then to the reset; query stands in for the fax class
// query; questionAnswers are fed in order to the no-response question. recommended is 0 to 2, or
// -1 for none, and an empty info means no Information box.
struct ClassCase {
  const char *what;
  std::vector<std::optional<std::string>> answers; // AT, then the reset
  std::function<std::uint8_t()> query;
  std::vector<int> questionAnswers;
  std::string label1, label2, label3;
  bool bold;
  int recommended;
  std::string status;
  std::string info;
};

// As the table pairs them, 0x04, 0x08 and 0x10 give Class 1, 2 and 2.0, so 0x14 yields 1 and 2.0.
// The recommendation takes Class 1 over 2 and 2 over 2.0, and Label3 is bold only in the 2.0-only
// row. A silent AT asks the question: No stops with noAnswer, Yes goes on. A silent reset stops
// with the box naming AT&F.
TEST_F(ModemSetupTest, CheckFaxClassAsksResetsAndRecommends) {
  const std::string unknown1 = "Class 1   : unknown", unknown2 = "Class 2   : unknown",
                    unknown3 = "Class 2.0 : unknown";
  const std::string noAnswer = "No response from device on COM2. May not be a modem.";
  const std::string cannotTell = "Unable to determine Fax Class support from modem on Com 2";
  auto classes = [](std::uint8_t set) { return [set] { return set; }; };
  auto tryIt = [](const std::string &name) {
    return "Try using the recommended Fax Class (" + name +
           "). \n\nIf you experience problems, try other supported classes or auto detect.";
  };
  const ClassCase cases[] = {
      {"class 1 and 2.0",
       {kOk, kOk},
       classes(0x14),
       {},
       "Class 1   : Supported (recommended)",
       "Class 2   : Not Supported",
       "Class 2.0 : Supported",
       false,
       0,
       tryIt("Class 1"),
       ""},
      {"class 2.0 only",
       {kOk, kOk},
       classes(0x10),
       {},
       "Class 1   : Not Supported",
       "Class 2   : Not Supported",
       "Class 2.0 : Supported",
       true,
       2,
       tryIt("Class 2.0"),
       ""},
      {"class 2 and 2.0",
       {kOk, kOk},
       classes(0x18),
       {},
       "Class 1   : Not Supported",
       "Class 2   : Supported (recommended)",
       "Class 2.0 : Supported",
       false,
       1,
       tryIt("Class 2"),
       ""},
      {"no class named",
       {kOk, kOk},
       classes(0x03),
       {},
       unknown1,
       unknown2,
       unknown3,
       false,
       -1,
       cannotTell,
       ""},
      {"query fails",
       {kOk, kOk},
       []() -> std::uint8_t { throw std::runtime_error("no answer"); },
       {},
       unknown1,
       unknown2,
       unknown3,
       false,
       -1,
       cannotTell,
       ""},
      {"silent modem, No",
       {kSilent},
       classes(0x04),
       {platform::IDNO},
       unknown1,
       unknown2,
       unknown3,
       false,
       -1,
       noAnswer,
       ""},
      {"silent modem, Yes",
       {kSilent, kOk},
       classes(0x04),
       {platform::IDYES},
       "Class 1   : Supported (recommended)",
       "Class 2   : Not Supported",
       "Class 2.0 : Not Supported",
       false,
       0,
       tryIt("Class 1"),
       ""},
      {"reset fails",
       {kOk, kSilent},
       classes(0x04),
       {},
       unknown1,
       unknown2,
       unknown3,
       false,
       -1,
       noAnswer,
       "We are unable to continue the test. \n\nThe modem did not respond to the reset string:   "
       "(AT&F)\n\nIs the Communications Port (COM2) correct? Please\nclick the Find Modem Port "
       "button on the Preferences screen to be sure."},
  };
  for (const ClassCase &c : cases) {
    SCOPED_TRACE(c.what);
    fakes_.messages.Records.clear();
    // Only COM2 has a modem; settleWaits 2 lets it end two waits after the open, and Modem
    // replaces its default script with the row's answers.
    PortBench bench(clock_, "SMSSSS", 2);
    bench.Modem(2, c.answers, clock_);
    for (int answer : c.questionAnswers)
      fakes_.messages.Script(answer);
    TCheckFaxClassForm form;
    form.Port = &bench.port;
    form.Fax = c.query;
    form.ComNumber = 2;
    ShowUntilDone(form);

    EXPECT_EQ(Text(form.Label1), c.label1);
    EXPECT_EQ(Text(form.Label2), c.label2);
    EXPECT_EQ(Text(form.Label3), c.label3);
    EXPECT_EQ(form.Label3->font().bold(), c.bold);
    EXPECT_EQ(form.RecommendedClass, c.recommended);
    const char *names[] = {"", "Class 1", "Class 2", "Class 2.0"};
    // Indexing by recommended + 1 maps -1 to the empty name.
    EXPECT_EQ(form.RecommendedClassName, names[c.recommended + 1]);
    EXPECT_EQ(Text(form.Status), c.status);
    std::vector<std::string> boxes;
    for (const auto &b : fakes_.messages.Boxes())
      boxes.push_back(b.Caption + "|" + b.Text);
    std::vector<std::string> expected;
    if (!c.questionAnswers.empty())
      expected.push_back("NO MODEM RESPONSE|The device on COM2 is not responding and may\nnot be "
                         "a modem. Continue with Fax Class Analysis?");
    if (!c.info.empty())
      expected.push_back("Information|" + c.info);
    EXPECT_EQ(boxes, expected);
    EXPECT_EQ(fakes_.messages.BeepCount(), 1);
    EXPECT_EQ(form.windowTitle(), "Check Fax Class");
    EXPECT_FALSE(bench.port.Open());
    // Every scripted answer was used, so the question was asked in each row that scripted one.
    EXPECT_EQ(fakes_.messages.PendingAnswers(), 0u);
  }
}

// COM2 is a link to nothing, so the open fails, its text becomes the status, and the classes stay
// unknown.
TEST_F(ModemSetupTest, CheckFaxClassOnAMissingPort) {
  PortBench bench(clock_, "SXSSSS", 2);
  TCheckFaxClassForm form;
  form.Port = &bench.port;
  form.Fax = [] { return std::uint8_t{0x04}; };
  form.ComNumber = 2;
  ShowUntilDone(form);
  EXPECT_EQ(Text(form.Status), "Unable to open the specified communications port ( Com2 )");
  EXPECT_EQ(Text(form.Label1), "Class 1   : unknown");
  EXPECT_EQ(form.RecommendedClass, -1);
  EXPECT_EQ(fakes_.messages.BeepCount(), 1);
  EXPECT_FALSE(bench.port.Open());
}

// The rows put the long-wait line at S7 above 90 when &H3 is present, and count 66 as long without
// it; a missing or unreadable number is not long. The type follows the markers: &R2 or &H3&I2&R2
// gives 1, adding S36=0 gives 2, S36=8 gives 3, S36=8S33=34 gives 4, and \Q3 alone gives 5.
TEST(InitStringHelper, ReadsTheWaitAndTheModemType) {
  const struct {
    const char *init;
    bool longWait;
    int modemType;
  } cases[] = {
      {"", false, 0},
      {"AT&F&C1&D2&K3S7=120", true, 0},
      {"AT&H3&I2&R2S7=90", false, 1}, // 90 is not above 90 with &H3
      {"AT&H3&I2&R2S7=91", true, 1},
      {"at&h3s7=91", true, 0}, // &H3 is matched in its own case; s7 is not
      {"ATS7=9X", false, 0},   // reads 9
      {"ATS7=66", true, 0},
      {"ATS7=", false, 0},
      {"ATS7=1X2", false, 0}, // unreadable
      {"AT&H3&I2&R2S7=90S36=0", false, 2},
      {"AT&H3&I2&R2S7=90S36=8S33=34", false, 4},
      {"AT&H3&I2&R2S36=8\\Q3", false, 3}, // S36=8 wins over \Q3
      {"AT&F&C1&D2\\q3", false, 5},
      {"at&r2", false, 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(InitStringHasLongWait(c.init), c.longWait) << c.init;
    EXPECT_EQ(InitStringModemType(c.init), c.modemType) << c.init;
  }
}

// Each type has a fixed base and tail around S7. S7 is 65 whenever the first flag is false and 120
// when both flags are true. With only the first flag true it is 90, except 65 for type 0.
TEST(InitStringHelper, BuildsTheSixStrings) {
  const char *base[] = {"AT&F&C1&D2&K3", "AT&H3&I2&R2", "AT&H3&I2&R2",
                        "AT&H3&I2&R2",   "AT&H3&I2&R2", "AT&F&C1&D2\\Q3"};
  const char *tail[] = {"", "", "S36=0", "S36=8", "S36=8S33=34", ""};
  for (int type = 0; type < 6; ++type) {
    SCOPED_TRACE(type);
    std::string b = base[type], t = tail[type];
    EXPECT_EQ(BuildInitString(type, false, false), b + "S7=65" + t);
    EXPECT_EQ(BuildInitString(type, false, true), b + "S7=65" + t);
    EXPECT_EQ(BuildInitString(type, true, true), b + "S7=120" + t);
    EXPECT_EQ(BuildInitString(type, true, false), b + (type == 0 ? "S7=65" : "S7=90") + t);
  }
}

// The dialog through the modal hook: what it shows and the three results.
TEST_F(ModemSetupTest, InitStringHelperDialog) {
  struct Seen {
    int modemType = -2;
    bool longWait = false;
    bool waitShown = false;
  } seen;
  int result = 1;
  int pickType = -1;
  bool pickLong = false;
  auto previous = platform::SetModalRunHook([&](QDialog &dialog) {
    auto &form = static_cast<TModemInitStringHelperForm &>(dialog);
    seen.modemType = form.ModemType->ItemIndex();
    seen.longWait = form.CheckAT7->isChecked();
    seen.waitShown = !form.CheckAT7->isHidden() && !form.CheckAT7Label->isHidden();
    if (pickType >= 0)
      form.ModemType->SetItemIndex(pickType);
    if (seen.waitShown && pickLong != form.CheckAT7->isChecked()) {
      // Shown only for the click, then hidden again.
      form.show();
      QTest::mouseClick(form.CheckAT7Label, Qt::LeftButton);
      form.hide();
    }
    return result;
  });
  std::string out;
  // &H3&I2&R2 with S36=8 reads as type 3, and S7=120 starts the box checked; clearing it rebuilds
  // with S7=90.
  RunInitStringHelper("AT&H3&I2&R2S7=120S36=8", true, out);
  EXPECT_EQ(seen.modemType, 3);
  EXPECT_TRUE(seen.longWait);
  EXPECT_TRUE(seen.waitShown);
  EXPECT_EQ(out, "AT&H3&I2&R2S7=90S36=8") << "the label click cleared the box";

  pickLong = true;
  RunInitStringHelper("AT&H3&I2&R2S7=120S36=8", true, out);
  EXPECT_EQ(out, "AT&H3&I2&R2S7=120S36=8");

  pickLong = false;
  pickType = 0;
  // With the second argument false the wait controls stay hidden, and picking type 0 gives that
  // type's string with S7=65.
  RunInitStringHelper("S7=120", false, out);
  EXPECT_FALSE(seen.waitShown);
  EXPECT_EQ(out, "AT&F&C1&D2&K3S7=65");

  // Result -99 leaves out empty; result 2 hands back the input unchanged.
  result = -99;
  RunInitStringHelper("AT&F", true, out);
  EXPECT_EQ(out, "");
  result = 2;
  RunInitStringHelper("AT&F", true, out);
  EXPECT_EQ(out, "AT&F");
  // EXPECT failures do not return early, so the previous hook is always restored here.
  platform::SetModalRunHook(previous);
}

} // namespace
