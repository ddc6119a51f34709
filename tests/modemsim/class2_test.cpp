// Class 2 and 2.0 sessions against the scripted far end, in process.
#include <gtest/gtest.h>

#include <fstream>

#include "faximage/qff_format.h"
#include "platform/byte_order.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/modemsim/support/harness.h"
#include "tools/qvmodemsim/pages.h"
#include "tools/qvmodemsim/t30.h"

namespace qvmodemsim {
namespace {

const std::string kDleEtx("\x10\x03", 2);

// Report names of the two classes.
struct Names {
  const char *fclass, *lid, *con, *csi, *dis, *dcs, *tsi, *pts, *hng, *hangupOk;
};
const Names kClass2{
    "2", "FLID", "+FCON", "+FCSI:", "+FDIS:", "+FDCS:", "+FTSI:", "+FPTS:", "+FHNG:", "+FHNG:0"};
const Names kClass20{
    "2.0", "FLI", "+FCO", "+FCI:", "+FIS:", "+FCS:", "+FTI:", "+FPS:", "+FHS:", "+FHS:00"};

void SendsAPageToTheAnsweringFarEnd(const Names &n) {
  bool v20 = &n == &kClass20;
  Harness h({"--answer", n.fclass});
  h.Command("ATE0");
  h.Command(std::string("AT+FCLASS=") + n.fclass);
  h.Command(std::string("AT+") + n.lid + "=\"+1 555 0100\"");
  h.Command(v20 ? "AT+FIS=0,3,0,2,0,0,0,0" : "AT+FDIS=0,3,0,2,0,0,0,0");
  std::string answer = h.Command("ATD5550200");
  EXPECT_EQ(answer, std::string("\r\n") + n.con + "\r\n\r\n" + n.csi + "\"QV MODEMSIM\"\r\n\r\n" +
                        n.dis + "1,5,0,2,0,0,0,0\r\n\r\nOK\r\n");
  answer = h.Command("AT+FDT", "CONNECT");
  EXPECT_EQ(answer, std::string("\r\n") + n.dcs + "0,3,0,2,0,0,0,0\r\n\r\nCONNECT\r\n");
  h.Advance(100);
  EXPECT_EQ(h.Take(), v20 ? "" : "\x11"); // Class 2 says "go" with XON
  std::string page = BuiltInPages()[0].data;
  if (v20) {
    h.Send(DleDouble(page) + "\x10.");
    EXPECT_TRUE(h.WaitFor("OK", 60000));
    EXPECT_EQ(h.Take(), "\r\nOK\r\n");
  } else {
    h.Send(DleDouble(page) + kDleEtx);
    EXPECT_TRUE(h.WaitFor("OK", 60000));
    EXPECT_EQ(h.Take(), "\r\nOK\r\n");
    EXPECT_EQ(h.Command("AT+FET=2"), "\r\n+FPTS:1\r\n\r\nOK\r\n");
  }
  h.Command("ATH");
  h.Advance(500);
  EXPECT_TRUE(h.sim.Done());
  ASSERT_EQ(h.sim.Far()->Pages(), 1);
  EXPECT_EQ(h.sim.Far()->ReceivedPages()[0], page);
  EXPECT_EQ(h.sim.Far()->RemoteId(), "+1 555 0100");
  EXPECT_EQ(h.sim.Far()->Bps(), 9600);
}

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
  for (size_t p = 0; p < pages.size(); ++p) {
    EXPECT_EQ(h.Command("AT+FDR", "CONNECT"), "\r\nCONNECT\r\n");
    h.Advance(1000);
    EXPECT_EQ(h.out, ""); // nothing before DC2
    h.Send("\x12");
    ASSERT_TRUE(h.WaitFor("OK", 60000));
    std::string data;
    size_t end = 0;
    ASSERT_TRUE(UnDle(h.out, data, end));
    std::string expect = pages[p].data + std::string(kCarrierTail, '\0');
    EXPECT_EQ(data, v20 ? expect : ReverseBits(expect)) << "page " << p + 1;
    std::string ppm = p + 1 < pages.size() ? "0" : "2";
    EXPECT_EQ(h.out.substr(end), std::string("\r\n") + n.pts + "1,240,0,0" + (v20 ? ",0" : "") +
                                     "\r\n\r\n+FET:" + ppm + "\r\n\r\nOK\r\n");
    h.Take();
  }
  EXPECT_EQ(h.Command("AT+FDR"), std::string("\r\n") + n.hangupOk + "\r\n\r\nOK\r\n");
  EXPECT_TRUE(h.sim.Done());
  EXPECT_EQ(h.sim.Far()->Pages(), 2);
}

void LostCarrierInAPageGivesAHangupReport(const Names &n) {
  Harness h({"--call", n.fclass, "--fault", "drop-page=1", "--ring-interval", "1"});
  h.Command("ATE0");
  h.Command(std::string("AT+FCLASS=") + n.fclass);
  EXPECT_TRUE(h.WaitFor("RING", 3000));
  h.Take();
  h.Command("ATA");
  h.Command("AT+FDR", "CONNECT");
  h.Send("\x12");
  ASSERT_TRUE(h.WaitFor("OK", 60000));
  std::string data;
  size_t end = 0;
  ASSERT_TRUE(UnDle(h.out, data, end));
  EXPECT_LT(data.size(), BuiltInPages()[0].data.size());
  EXPECT_EQ(h.out.substr(end), std::string("\r\n") + n.hng + "90" + "\r\n\r\nOK\r\n");
  EXPECT_FALSE(h.sim.Done());
}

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

// A QFF file of one page in line records (the converter's form).
std::string WriteQff(const std::string &name, const std::vector<std::string> &lines) {
  std::string data;
  for (const auto &l : lines) {
    char len[2];
    platform::PutLE16(len, static_cast<uint16_t>(l.size()));
    data.append(len, 2);
    data += l;
  }
  faximage::TQffFileHeader fh;
  fh.Signature = faximage::qffSignature;
  fh.PageCount = 1;
  fh.FirstPageOffset = faximage::qffFirstPageOffset;
  faximage::TQffPageHeader ph;
  ph.DataLength = static_cast<uint32_t>(data.size());
  ph.Flags = faximage::pfLineRecords | faximage::pfHighRes;
  auto f = faximage::PackFileHeader(fh);
  auto p = faximage::PackPageHeader(ph);
  std::string path = qvtest::ScratchDir() + name;
  qvtest::WriteFile(path, std::string(f.begin(), f.end()) + std::string(p.begin(), p.end()) + data);
  return path;
}

TEST(Class20, SendsTheLinesOfAQffFileWithoutTheirLengths) {
  const std::string white("\x00\x80\xB2\x59\x01\x00", 6);
  const std::string end("\x00\x80\x00\x08\x80\x00\x08\x80\x00\x08\x80\x00", 12);
  std::string file = WriteQff("one.qff", {white, white, white, end});
  Harness h({"--call", "2.0", "--send", file, "--ring-interval", "1"});
  h.Command("ATE0");
  h.Command("AT+FCLASS=2.0");
  EXPECT_TRUE(h.WaitFor("RING", 3000));
  h.Take();
  EXPECT_NE(h.Command("ATA").find("+FCS:1,5,0,2,0,0,0,0"), std::string::npos); // fine page
  h.Command("AT+FDR", "CONNECT");
  h.Send("\x12");
  ASSERT_TRUE(h.WaitFor("OK", 10000));
  std::string data;
  size_t end2 = 0;
  ASSERT_TRUE(UnDle(h.out, data, end2));
  EXPECT_EQ(data, white + white + white + end + std::string(kCarrierTail, '\0'));
  EXPECT_NE(h.out.find("+FPS:1,3,0,0,0"), std::string::npos) << h.out;

  Options options;
  options.link = "L";
  options.mode = FarMode::fmCall;
  options.sendFile = qvtest::ScratchDir() + "missing.qff";
  Simulation bad;
  std::string error;
  EXPECT_FALSE(bad.Setup(options, 0, error));
  EXPECT_EQ(error, options.sendFile + ": not a readable QFF file");
}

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
