// qvfax send to efax as the receiving fax machine, in real time: our modem and
// efax's are the simulator's two modems joined by its virtual line, so every
// page crosses a Class 2 or 2.0 DCE on both sides. efax must take each page
// and store it equal to our source below the 8 white lead-in rows.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <fstream>

#include "faxengine/fax_sender.h"
#include "faxengine/fax_sender_states.h"
#include "faxengine/send_fax.h"
#include "platform/component.h"
#include "runtime/error_codes.h"
#include "serial/com_port.h"
#include "serial/port_resolver.h"
#include "tests/common/pump.h"
#include "tests/faxengine/support/source_pages.h"

namespace {

using qvtest::Child;
using qvtest::ReadFile;

// A session takes about 15 s; a loaded machine may stretch it several times.
constexpr int kCallMs = 100000;

struct TEfaxCase {
  const char *name;
  int com;
  const char *ourClass;
  const char *efaxClass; // efax -o: 2 Class 2, 0 Class 2.0
};

void PrintTo(const TEfaxCase &c, std::ostream *os) { *os << c.name; }

class SendEfax : public testing::TestWithParam<TEfaxCase> {};

// efax's log names each page it stored as rx.001, rx.002..., and each is its
// source below our 8 white lead-in rows.
void ExpectStoredUnchanged(const std::string &log, const std::string &rx,
                           const std::vector<std::string> &sources) {
  for (size_t p = 0; p < sources.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    std::string page = rx + ".00" + std::to_string(p + 1);
    EXPECT_NE(log.find("received -> " + page), std::string::npos) << log;
    EXPECT_EQ(faxtest::PageDifference(page, 8, sources[p], std::to_string(p)), "");
  }
}

TEST_P(SendEfax, EfaxStoresEveryPageUnchanged) {
  const TEfaxCase c = GetParam();
  std::string dir = qvtest::ScratchDir();
  std::vector<std::string> sources;
  std::string doc = faxtest::MakeSourceDocument(dir, false, sources);
  ASSERT_FALSE(doc.empty()) << ReadFile(dir + "enc.out");

  std::string ours = serial::PortFolder() + "COM" + std::to_string(c.com);
  std::string theirs = dir + "efax-modem";
  Child sim({faxtest::BuiltTool("qvmodemsim"), ours, "--line", theirs, "--capture", dir + "cap",
             "--time-limit", "110"},
            dir + "sim.out");
  for (const std::string &link : {ours, theirs}) {
    for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
      poll(nullptr, 0, 20);
    ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");
  }
  std::string rx = dir + "rx";
  Child efax({"efax", "-d", theirs, std::string("-o") + c.efaxClass, "-l", "+1 555 0200", "-r", rx},
             dir + "efax.out");
  poll(nullptr, 0, 300); // efax sets its modem up before the call rings

  Child qvfax({faxtest::BuiltTool("qvfax"), "send", "--port", std::to_string(c.com), "--to",
               "5550200", doc, "--class", c.ourClass, "--attempts", "1", "--id", "QV SENDER"},
              dir + "qvfax.out");
  int rc = qvfax.Wait(kCallMs);
  std::string out = ReadFile(dir + "qvfax.out");
  EXPECT_EQ(rc, 0) << out << ReadFile(dir + "efax.out");
  EXPECT_NE(out.find("finish 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("result=0 \"OK\" pages=2 "), std::string::npos) << out;
  ASSERT_EQ(efax.Wait(30000), 0) << ReadFile(dir + "efax.out");
  EXPECT_EQ(sim.Wait(30000), 0) << ReadFile(dir + "sim.out");

  ExpectStoredUnchanged(ReadFile(dir + "efax.out"), rx, sources);
  EXPECT_EQ(access((rx + ".003").c_str(), F_OK), -1) << "no third page";
}

// A Class 2 cancel as page 2 starts (the modem takes page data once it has
// "AT+FDT", its CONNECT still to come) leaves the modem ready: the next send,
// by another program, takes both pages to efax. The modem answers the second
// "AT+FDT" 0.7 s late, so the cancel comes while its CONNECT is on its way.
TEST(SendEfaxCancel, ACancelAsPage2StartsLeavesTheModemReady) {
  std::string dir = qvtest::ScratchDir();
  std::vector<std::string> sources;
  std::string doc = faxtest::MakeSourceDocument(dir, false, sources);
  ASSERT_FALSE(doc.empty()) << ReadFile(dir + "enc.out");
  std::ofstream(dir + "late.scn") << "expect: AT\\+FDT\n\nexpect: AT\\+FDT\ndelay: 700\n";
  const int com = 157;
  std::string ours = serial::PortFolder() + "COM" + std::to_string(com);
  std::string theirs = dir + "efax-modem";
  Child sim({faxtest::BuiltTool("qvmodemsim"), ours, "--line", theirs, "--scenario",
             dir + "late.scn", "--capture", dir + "cap", "--time-limit", "200"},
            dir + "sim.out");
  for (const std::string &link : {ours, theirs}) {
    for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
      poll(nullptr, 0, 20);
    ASSERT_EQ(access(link.c_str(), F_OK), 0) << ReadFile(dir + "sim.out");
  }
  auto receiver = [&](const std::string &rx, const std::string &out) {
    auto efax = std::make_unique<Child>(
        std::vector<std::string>{"efax", "-d", theirs, "-o2", "-l", "+1 555 0200", "-r", rx}, out);
    poll(nullptr, 0, 300); // efax sets its modem up before the call rings
    return efax;
  };

  auto first = receiver(dir + "cancelled", dir + "efax1.out");
  int finish = 1;
  {
    platform::TComponent owner;
    auto *port = new serial::TQfxComPort(&owner);
    port->SetPromptForPort(false);
    port->SetComNumber(uint16_t(com));
    auto *fax = new faxengine::TQfxSendFax(&owner);
    fax->SetComPort(port);
    fax->SetFaxClass(faxengine::fcClass2);
    fax->SetStationID("QV SENDER");
    fax->SetDialAttempts(1);
    fax->SetPhoneNumber("5550200");
    fax->SetFaxFileList({doc});
    bool finished = false;
    fax->SetOnFaxFinish([&](faxengine::TQfxCustomAbstractFax &, int code) {
      finished = true;
      finish = code;
    });
    fax->StartTransmit();
    auto &sender = static_cast<faxengine::TFaxSenderData &>(*fax->FaxData());
    serial::TQfxBaseDispatcher &d = port->RequireDispatcher();
    bool cancelled = false;
    EXPECT_TRUE(qvtest::PumpUntil(
        [&] {
          serial::TQfxBaseDispatcher::TGateHold hold(d);
          if (sender.State == faxengine::tf2GetParams && sender.Session->CurrentPage == 2) {
            fax->CancelFax();
            cancelled = true;
          }
          return cancelled || finished;
        },
        kCallMs));
    EXPECT_TRUE(cancelled) << "the session ended first: " << finish;
    EXPECT_TRUE(qvtest::PumpUntil([&] { return finished; }, 30000));
  }
  EXPECT_EQ(finish, runtime::errc::ecCancelRequested);
  first->Wait(30000);

  auto second = receiver(dir + "rx", dir + "efax2.out");
  Child qvfax({faxtest::BuiltTool("qvfax"), "send", "--port", std::to_string(com), "--to",
               "5550200", doc, "--class", "2", "--attempts", "1", "--id", "QV SENDER"},
              dir + "qvfax.out");
  EXPECT_EQ(qvfax.Wait(kCallMs), 0)
      << ReadFile(dir + "qvfax.out") << ReadFile(dir + "cap/commands.log");
  std::string out = ReadFile(dir + "qvfax.out");
  EXPECT_NE(out.find("result=0 \"OK\" pages=2 "), std::string::npos) << out;
  ASSERT_EQ(second->Wait(30000), 0) << ReadFile(dir + "efax2.out");
  ExpectStoredUnchanged(ReadFile(dir + "efax2.out"), dir + "rx", sources);
  EXPECT_EQ(sim.Wait(30000), 0) << ReadFile(dir + "sim.out");
}

INSTANTIATE_TEST_SUITE_P(Classes, SendEfax,
                         testing::Values(TEfaxCase{"Class2", 152, "2", "2"},
                                         TEfaxCase{"Class20", 153, "2.0", "0"}),
                         [](const testing::TestParamInfo<TEfaxCase> &i) { return i.param.name; });

} // namespace
