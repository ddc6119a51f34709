// Class 2 and 2.0 sessions against the scripted far end, in process.
#include <gtest/gtest.h>

#include <fstream>

#include "faximage/qff_format.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/modemsim/support/harness.h"
#include "tools/qvmodemsim/pages.h"
#include "tools/qvmodemsim/t30.h"

namespace qvmodemsim {
namespace {

// Ends a Class 2 page's data from the DTE.
const std::string kDleEtx("\x10\x03", 2);

// Report names of the two classes.
struct Names {
  // Each field holds the spelling one class uses for the same command or report. The +FHNG and
  // +FHS texts are extended with a hang-up code where they are checked.
  const char *fclass, *lid, *con, *csi, *dis, *dcs, *tsi, *pts, *hng, *hangupOk;
};
// The tests tell the classes apart by address (&n == &kClass20), so they must be handed these
// objects themselves, not copies.
const Names kClass2{
    "2", "FLID", "+FCON", "+FCSI:", "+FDIS:", "+FDCS:", "+FTSI:", "+FPTS:", "+FHNG:", "+FHNG:0"};
const Names kClass20{
    "2.0", "FLI", "+FCO", "+FCI:", "+FIS:", "+FCS:", "+FTI:", "+FPS:", "+FHS:", "+FHS:00"};

// The DTE calls an answering far end. The answer to ATD carries the far end's CSI and DIS
// (1,5,1,2,...). The DCS after +FDT repeats the 0,3,0,2 the DTE set, not the far end's
// capabilities.
void SendsAPageToTheAnsweringFarEnd(const Names &n) {
  bool v20 = &n == &kClass20;
  Harness h({"--answer", n.fclass});
  h.Command("ATE0");
  h.Command(std::string("AT+FCLASS=") + n.fclass);
  h.Command(std::string("AT+") + n.lid + "=\"+1 555 0100\"");
  // Class 2.0 sets its capabilities with +FIS, Class 2 with +FDIS.
  h.Command(v20 ? "AT+FIS=0,3,0,2,0,0,0,0" : "AT+FDIS=0,3,0,2,0,0,0,0");
  std::string answer = h.Command("ATD5550200");
  EXPECT_EQ(answer, std::string("\r\n") + n.con + "\r\n\r\n" + n.csi + "\"QV MODEMSIM\"\r\n\r\n" +
                        n.dis + "1,5,1,2,0,0,0,0\r\n\r\nOK\r\n");
  answer = h.Command("AT+FDT", "CONNECT");
  EXPECT_EQ(answer, std::string("\r\n") + n.dcs + "0,3,0,2,0,0,0,0\r\n\r\nCONNECT\r\n");
  // After 100 ms Class 2 has sent XON and Class 2.0 nothing.
  h.Advance(100);
  EXPECT_EQ(h.Take(), v20 ? "" : "\x11"); // Class 2 says "go" with XON
  std::string page = BuiltInPages()[0].data;
  if (v20) {
    // Page data goes with its DLEs doubled. Class 2.0 ends it with DLE '.' and needs no +FET
    // afterwards.
    h.Send(DleDouble(page) + "\x10.");
    EXPECT_TRUE(h.WaitFor("OK", 60000));
    EXPECT_EQ(h.Take(), "\r\nOK\r\n");
  } else {
    h.Send(DleDouble(page) + kDleEtx);
    EXPECT_TRUE(h.WaitFor("OK", 60000));
    EXPECT_EQ(h.Take(), "\r\nOK\r\n");
    // The post-page command AT+FET=2 is answered with +FPTS:1 for the accepted page.
    EXPECT_EQ(h.Command("AT+FET=2"), "\r\n+FPTS:1\r\n\r\nOK\r\n");
  }
  h.Command("ATH");
  h.Advance(500);
  EXPECT_TRUE(h.sim.Done());
  // ASSERT, not EXPECT, so ReceivedPages()[0] is only read when a page is there.
  ASSERT_EQ(h.sim.Far()->Pages(), 1);
  EXPECT_EQ(h.sim.Far()->ReceivedPages()[0], page);
  EXPECT_EQ(h.sim.Far()->RemoteId(), "+1 555 0100");
  // Bit rate code 3 in the DCS is 9600 bit/s.
  EXPECT_EQ(h.sim.Far()->Bps(), 9600);
}

// The far end calls and rings every second. The DCS in the answer to ATA is the far end's own
// (0,5,...), and AT+FCR=1 lets the DTE receive.
void ReceivesBothPagesAfterDc2(const Names &n) {
  bool v20 = &n == &kClass20;
  Harness h({"--call", n.fclass, "--ring-interval", "1"});
  h.Command("ATE0");
  h.Command(std::string("AT+FCLASS=") + n.fclass);
  h.Command("AT+FCR=1");
  EXPECT_TRUE(h.WaitFor("RING", 3000));
  h.Take();
  std::string answer = h.Command("ATA");
  EXPECT_EQ(answer, std::string("\r\n") + n.con + "\r\n\r\n" + n.tsi + "\"QV MODEMSIM\"\r\n\r\n" +
                        n.dcs + "0,5,0,2,0,0,0,0\r\n\r\nOK\r\n");
  std::vector<SimPage> pages = BuiltInPages();
  // For each page, +FDR gives CONNECT but no data, even after a second, until the DTE sends DC2
  // (0x12).
  for (size_t p = 0; p < pages.size(); ++p) {
    EXPECT_EQ(h.Command("AT+FDR", "CONNECT"), "\r\nCONNECT\r\n");
    h.Advance(1000);
    EXPECT_EQ(h.out, ""); // nothing before DC2
    h.Send("\x12");
    ASSERT_TRUE(h.WaitFor("OK", 60000));
    std::string data;
    size_t end = 0;
    ASSERT_TRUE(UnDle(h.out, data, end));
    // The page comes with kCarrierTail zero bytes after it. Class 2 gets it bit-reversed, Class
    // 2.0 as is.
    std::string expect = pages[p].data + std::string(kCarrierTail, '\0');
    EXPECT_EQ(data, v20 ? expect : ReverseBits(expect)) << "page " << p + 1;
    // The post-page report is +FET:0 while pages remain and +FET:2 after the last. Class 2.0's
    // page report has one more ",0".
    std::string ppm = p + 1 < pages.size() ? "0" : "2";
    EXPECT_EQ(h.out.substr(end), std::string("\r\n") + n.pts + "1,240,0,0" + (v20 ? ",0" : "") +
                                     "\r\n\r\n+FET:" + ppm + "\r\n\r\nOK\r\n");
    h.Take();
  }
  // One more +FDR after the last page gives the hang-up report with code 0.
  EXPECT_EQ(h.Command("AT+FDR"), std::string("\r\n") + n.hangupOk + "\r\n\r\nOK\r\n");
  EXPECT_TRUE(h.sim.Done());
  EXPECT_EQ(h.sim.Far()->Pages(), 2);
}

// Answers the calling far end (after the set-up lines) and takes its first
// page after DC2: the answer to ATA, the page's data as it came (DLE pairs
// un-doubled) and what the modem said after it.
std::string AnswerAndTakeAPage(Harness &h, const std::string &fclass, std::string &data,
                               std::string &after, const std::vector<std::string> &setUp = {}) {
  // The answer to AT+FDR is not checked here, and the helper only waits for its CONNECT.
  h.Command("ATE0");
  h.Command("AT+FCLASS=" + fclass);
  for (const std::string &line : setUp)
    h.Command(line);
  EXPECT_TRUE(h.WaitFor("RING", 3000));
  h.Take();
  std::string answer = h.Command("ATA");
  h.Command("AT+FDR", "CONNECT");
  h.Send("\x12");
  EXPECT_TRUE(h.WaitFor("OK", 60000));
  size_t end = 0;
  EXPECT_TRUE(UnDle(h.out, data, end));
  // std::min keeps substr from throwing should end lie past h.out.
  after = h.out.substr(std::min(end, h.out.size()));
  h.Take();
  return answer;
}

// A long page is cut after 1000 bytes, a short one halfway: the DTE never gets
// a whole page, and the hang-up report ends the receive.
void LostCarrierInAPageGivesAHangupReport(const Names &n) {
  // Three of these lines and the end make the 30-byte page.
  const std::string white("\x00\x80\xB2\x59\x01\x00", 6);
  const std::string end("\x00\x80\x00\x08\x80\x00\x08\x80\x00\x08\x80\x00", 12);
  // A one-page QFF file holding those lines as line records.
  std::string shortFile =
      WriteQff("short.qff", {{faximage::pfLineRecords, LineRecords({white, white, white, end})}});
  struct Case {
    const char *name;
    std::vector<std::string> send;
    std::string page;
  } cases[] = {
      {"built-in page", {}, BuiltInPages()[0].data},
      {"page of 30 bytes", {"--send", shortFile}, white + white + white + end},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // drop-page=1 cuts the carrier in the first page.
    std::vector<std::string> args = {"--call",      n.fclass,          "--fault",
                                     "drop-page=1", "--ring-interval", "1"};
    args.insert(args.end(), c.send.begin(), c.send.end());
    Harness h(args);
    std::string data, after;
    AnswerAndTakeAPage(h, n.fclass, data, after);
    // Class 2 data arrives bit-reversed, so it is turned back before comparing.
    if (&n == &kClass2)
      data = ReverseBits(data);
    // The data must be strictly shorter than the page and a prefix of it.
    EXPECT_LT(data.size(), c.page.size());
    EXPECT_EQ(data, c.page.substr(0, data.size()));
    // The cut page is followed by the hang-up report with code 90, then OK.
    EXPECT_EQ(after, std::string("\r\n") + n.hng + "90" + "\r\n\r\nOK\r\n");
    // The far end's session never finished.
    EXPECT_FALSE(h.sim.Done());
  }
}

// page-status=2@1 makes the far end refuse page 1. Class 2.0 answers the page end with ERROR and
// +FPS? reads 2. Class 2 says OK, then +FPTS:2 after AT+FET=2. Either way the far end keeps no
// page.
void RefusedPageIsReported(const Names &n) {
  bool v20 = &n == &kClass20;
  Harness h({"--answer", n.fclass, "--fault", "page-status=2@1"});
  h.Command("ATE0");
  h.Command(std::string("AT+FCLASS=") + n.fclass);
  h.Command("ATD1");
  h.Command("AT+FDT", "CONNECT");
  std::string page = BuiltInPages()[0].data;
  if (v20) {
    h.Send(DleDouble(page) + "\x10.");
    EXPECT_TRUE(h.WaitFor("ERROR", 60000));
    h.Take();
    EXPECT_EQ(h.Command("AT+FPS?"), "\r\n2\r\n\r\nOK\r\n");
  } else {
    h.Send(DleDouble(page) + kDleEtx);
    EXPECT_TRUE(h.WaitFor("OK", 60000));
    h.Take();
    EXPECT_EQ(h.Command("AT+FET=2"), "\r\n+FPTS:2\r\n\r\nOK\r\n");
  }
  EXPECT_EQ(h.sim.Far()->Pages(), 0);
}

// The far end sends the file's line records back to back, lengths dropped, with the carrier tail.
// pfHighRes shows as 1 in the first field of +FCS.
TEST(Class20, SendsTheLinesOfAQffFileWithoutTheirLengths) {
  const std::string white("\x00\x80\xB2\x59\x01\x00", 6);
  const std::string end("\x00\x80\x00\x08\x80\x00\x08\x80\x00\x08\x80\x00", 12);
  std::string file = WriteQff("one.qff", {{faximage::pfLineRecords | faximage::pfHighRes,
                                           LineRecords({white, white, white, end})}});
  Harness h({"--call", "2.0", "--send", file, "--ring-interval", "1"});
  std::string data, after;
  EXPECT_NE(AnswerAndTakeAPage(h, "2.0", data, after).find("+FCS:1,5,0,2,0,0,0,0"),
            std::string::npos); // fine page
  EXPECT_EQ(data, white + white + white + end + std::string(kCarrierTail, '\0'));
  EXPECT_NE(after.find("+FPS:1,3,0,0,0"), std::string::npos) << after;

  // Setup refuses a send file that cannot be read as QFF and names it in the error.
  Options options;
  options.link = "L";
  options.mode = FarMode::fmCall;
  options.sendFile = qvtest::ScratchDir() + "missing.qff";
  Simulation bad;
  std::string error;
  EXPECT_FALSE(bad.Setup(options, 0, error));
  EXPECT_EQ(error, options.sendFile + ": not a readable QFF file");
}

// A wide (2048-pixel) page both ways: the DTE that asks for the width gets it
// in the session report and the far end takes the page under it; the far end
// sends a wide (or fine) page under its own session, ending the page before
// it with EOM when that one differs, and gives up on a receiver without the
// width.
void WidePagesBothWays(const Names &n) {
  // A DTE asking for wd 1 in +FIS or +FDIS gets it in the DCS, and the far end records the page's
  // parameters with wd 1.
  bool v20 = &n == &kClass20;
  const std::string page = BuiltInPages()[0].data;
  {
    const std::string widePage = BuiltInPages(2048)[0].data;
    Harness h({"--answer", n.fclass});
    h.Command("ATE0");
    h.Command(std::string("AT+FCLASS=") + n.fclass);
    h.Command(v20 ? "AT+FIS=0,3,1,2,0,0,0,0" : "AT+FDIS=0,3,1,2,0,0,0,0");
    EXPECT_NE(h.Command("ATD5550200").find(std::string(n.dis) + "1,5,1,2,0,0,0,0"),
              std::string::npos);
    EXPECT_NE(h.Command("AT+FDT", "CONNECT").find(std::string(n.dcs) + "0,3,1,2,0,0,0,0"),
              std::string::npos);
    h.Send(DleDouble(widePage) + (v20 ? "\x10." : kDleEtx));
    ASSERT_TRUE(h.WaitFor("OK", 60000));
    h.Take();
    if (!v20)
      h.Command("AT+FET=2");
    ASSERT_EQ(h.sim.Far()->ReceivedPages().size(), 1u);
    EXPECT_EQ(h.sim.Far()->ReceivedPages()[0], widePage);
    EXPECT_EQ(h.sim.Far()->ReceivedParams()[0].wd, 1);
  }
  // A standard 1728-pixel page, then one that is wide or fine: a new session
  // (after EOM) before the second.
  struct Second {
    uint16_t flags;
    const char *session;
  } seconds[] = {{faximage::pfWide, "0,5,1,2,0,0,0,0"}, {faximage::pfHighRes, "1,5,0,2,0,0,0,0"}};
  for (const Second &second : seconds) {
    SCOPED_TRACE(second.session);
    // Page 1 has no flags and page 2 has the case's flags, both with the same data.
    std::string mixed = WriteQff("mixed.qff", {{0, page}, {second.flags, page}});
    // The DTE's capabilities allow vr 1, br 5 and wd 1, via +FCC in Class 2.0 and +FDCC in Class
    // 2.
    const std::string caps = std::string("AT+") + (v20 ? "FCC" : "FDCC") + "=1,5,1,2,0,0,0,0";
    Harness h({"--call", n.fclass, "--send", mixed, "--ring-interval", "1"});
    // Both pages are written from the same data, so each arrives as this, bit-reversed for Class
    // 2.
    const std::string sent = (v20 ? page : ReverseBits(page)) + std::string(kCarrierTail, '\0');
    std::string data, after;
    EXPECT_NE(AnswerAndTakeAPage(h, n.fclass, data, after, {caps})
                  .find(std::string(n.dcs) + "0,5,0,2,0,0,0,0"),
              std::string::npos);
    EXPECT_EQ(data, sent);
    // +FET:1 ends page 1, as its successor needs a new session.
    EXPECT_NE(after.find("+FET:1"), std::string::npos) << after;
    std::string connect = h.Command("AT+FDR", "CONNECT");
    // The second +FDR's answer carries the new session's DCS.
    EXPECT_NE(connect.find(std::string(n.dcs) + second.session), std::string::npos) << connect;
    h.Send("\x12");
    ASSERT_TRUE(h.WaitFor("OK", 60000));
    size_t end = 0;
    ASSERT_TRUE(UnDle(h.out, data, end));
    EXPECT_EQ(data, sent);
    EXPECT_NE(h.out.find("+FET:2"), std::string::npos) << h.out;
    h.Take();
    EXPECT_EQ(h.Command("AT+FDR"), std::string("\r\n") + n.hangupOk + "\r\n\r\nOK\r\n");
    EXPECT_TRUE(h.sim.Done());
  }

  // The DTE gives no capabilities here, so the wide page cannot go. The answer to ATA carries
  // hang-up code 70, and the far end records why.
  std::string wide = WriteQff("wide.qff", {{faximage::pfWide, page}});
  Harness narrow({"--call", n.fclass, "--send", wide, "--ring-interval", "1"});
  narrow.Command("ATE0");
  narrow.Command(std::string("AT+FCLASS=") + n.fclass);
  EXPECT_TRUE(narrow.WaitFor("RING", 3000));
  narrow.Take();
  EXPECT_NE(narrow.Command("ATA").find(std::string(n.hng) + "70"), std::string::npos);
  EXPECT_EQ(narrow.sim.Far()->Failure(), "page 1 is 2048 pixels wide, the receiver takes 1728");
}

// Each scenario runs once with each class's names.
TEST(Class2, WidePagesBothWays) { WidePagesBothWays(kClass2); }
TEST(Class20, WidePagesBothWays) { WidePagesBothWays(kClass20); }
TEST(Class2, SendsAPageToTheAnsweringFarEnd) { SendsAPageToTheAnsweringFarEnd(kClass2); }
TEST(Class20, SendsAPageToTheAnsweringFarEnd) { SendsAPageToTheAnsweringFarEnd(kClass20); }
TEST(Class2, ReceivesBothPagesAfterDc2) { ReceivesBothPagesAfterDc2(kClass2); }
TEST(Class20, ReceivesBothPagesAfterDc2) { ReceivesBothPagesAfterDc2(kClass20); }
TEST(Class2, LostCarrierInAPageGivesAHangupReport) {
  LostCarrierInAPageGivesAHangupReport(kClass2);
}
TEST(Class20, LostCarrierInAPageGivesAHangupReport) {
  LostCarrierInAPageGivesAHangupReport(kClass20);
}
TEST(Class2, RefusedPageIsReported) { RefusedPageIsReported(kClass2); }
TEST(Class20, RefusedPageIsReported) { RefusedPageIsReported(kClass20); }

} // namespace
} // namespace qvmodemsim
