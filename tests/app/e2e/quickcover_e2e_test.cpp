// Two fax programs, unattended, through the bridge's two soft modems: the
// sender composes a cover-only fax from a template and gives an imported print
// job a cover, sends both, and the receiver lists them with exactly those
// pages below the sender's header.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/fax_tables.h"
#include "app/print_to_fax_job.h"
#include "coverdesign/cover_template.h"
#include "coverdesign/cover_values.h"
#include "serial/port_resolver.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/fax_pages.h"

namespace {

using qvtest::ReadFile;
using qvtest::WriteFile;

constexpr int kSenderCom = 73;
constexpr int kReceiverCom = 74;
// Our sender's white rows above the header of every page.
constexpr int kLeadInRows = 8;

// A template of every value but the date and time (which a later render
// could not repeat), the importance flags and the message.
std::vector<coverdesign::TCoverTemplateRecord> Template() {
  using namespace coverdesign;
  auto object = [](int kind, int top, int height) {
    TCoverTemplateRecord r;
    r.Kind = kind;
    r.Left = 40;
    r.Top = top;
    r.Width = 680;
    r.Height = height;
    r.FontName = "Arial";
    r.FontSize = 12;
    return r;
  };
  std::vector<TCoverTemplateRecord> records;
  TCoverTemplateRecord label = object(cokLabel, 30, 34);
  label.Caption = "Quick Cover E2E";
  label.FontSize = 20;
  records.push_back(label);
  for (int f = cfRegarding; f < kCoverFieldCount; ++f) {
    TCoverTemplateRecord field = object(cokField, 80 + 24 * (f - cfRegarding), 22);
    field.P6 = f;
    records.push_back(field);
  }
  records.push_back(object(cokImportance, 260, 22));
  records.push_back(object(cokMessage, 300, 200));
  return records;
}

// A page as rows of packed pixels, read from a binary PBM.
std::vector<std::string> PbmRows(const std::string &path) {
  std::string bytes = ReadFile(path);
  std::istringstream in(bytes);
  std::string magic;
  int width = 0, height = 0;
  in >> magic >> width >> height;
  in.get();
  std::vector<std::string> rows;
  if (magic != "P4" || width <= 0)
    return rows;
  const std::size_t stride = std::size_t(width + 7) / 8;
  std::size_t at = std::size_t(in.tellg());
  for (int y = 0; y < height && at + stride <= bytes.size(); ++y, at += stride)
    rows.push_back(bytes.substr(at, stride));
  return rows;
}

// Page p of a QFF file decoded by libtiff (ImageMagick reading qfftool's G3 TIFF).
std::vector<std::string> PageRows(const std::string &qff, int p) {
  const std::string dir = qvtest::ScratchDir();
  const std::string stem =
      dir + std::filesystem::path(qff).stem().string() + "-" + std::to_string(p);
  EXPECT_EQ(
      faxtest::RunTool({faxtest::Tool("qfftool"), "g3tiff", qff, std::to_string(p), stem + ".tif"},
                       dir + "tool.out"),
      0)
      << ReadFile(dir + "tool.out");
  EXPECT_EQ(faxtest::RunTool({"convert-im6.q16", stem + ".tif", stem + ".pbm"}, dir + "tool.out"),
            0)
      << ReadFile(dir + "tool.out");
  return PbmRows(stem + ".pbm");
}

bool White(const std::string &row) {
  return std::all_of(row.begin(), row.end(), [](char c) { return c == 0; });
}

// A received page: the white rows, header rows with ink, then exactly the source.
void ExpectReceivedPage(const std::string &received, int p, const std::string &source, int sp) {
  SCOPED_TRACE("received page " + std::to_string(p));
  const std::vector<std::string> got = PageRows(received, p);
  const std::vector<std::string> want = PageRows(source, sp);
  ASSERT_FALSE(want.empty());
  ASSERT_GT(got.size(), want.size() + kLeadInRows);
  const std::size_t header = got.size() - want.size() - kLeadInRows;
  for (int y = 0; y < kLeadInRows; ++y)
    EXPECT_TRUE(White(got[std::size_t(y)])) << "row " << y;
  EXPECT_TRUE(std::any_of(got.begin() + kLeadInRows, got.begin() + long(kLeadInRows + header),
                          [](const std::string &r) { return !White(r); }));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.end() - long(want.size())));
}

// The received list of a program folder, read with the program's table code.
std::vector<app::TReceivedFaxRecord> Received(const std::string &appDir) {
  std::vector<app::TReceivedFaxRecord> rows;
  std::string previous = std::getenv("QV_APPDIR") ? std::getenv("QV_APPDIR") : "";
  setenv("QV_APPDIR", appDir.c_str(), 1);
  xbase::Environment env;
  xbase::Table table(env);
  if (app::OpenRecFaxDBF(table))
    for (int r = 1; r <= table.RecCount(); ++r) {
      table.GoToRecord(r);
      rows.push_back(app::ReadReceivedRecord(table));
    }
  setenv("QV_APPDIR", previous.c_str(), 1);
  return rows;
}

// The record count of a dBASE file's header (bytes 4 to 7, little-endian).
std::size_t RowsInHeader(const std::string &dbf) {
  const std::string bytes = ReadFile(dbf);
  if (bytes.size() < 8)
    return 0;
  std::size_t n = 0;
  for (int i = 7; i >= 4; --i)
    n = n * 256 + std::uint8_t(bytes[std::size_t(i)]);
  return n;
}

std::size_t Count(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// Waits (bounded, real time) until done() holds.
template <typename F> bool WaitUntil(F done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    poll(nullptr, 0, 200);
  }
  return true;
}

// The page qvcover renders from the template with the sender's values and
// these, equal to a cover in SEND/.
void ExpectRendered(const std::string &cover, const std::string &fct,
                    std::vector<std::string> values, const std::string &message) {
  SCOPED_TRACE(cover);
  const std::string dir = qvtest::ScratchDir();
  WriteFile(dir + "message.txt", message);
  std::vector<std::string> render = {faxtest::Tool("qvcover"),
                                     "render",
                                     fct,
                                     dir + "cover.QFF",
                                     "--sender",
                                     "E2E Sender",
                                     "--sender-company",
                                     "Sender Ltd",
                                     "--sender-fax",
                                     "555 0100",
                                     "--sender-voice",
                                     "555 0101",
                                     "--message",
                                     dir + "message.txt"};
  render.insert(render.end(), values.begin(), values.end());
  ASSERT_EQ(faxtest::RunTool(render, dir + "render.out"), 0) << ReadFile(dir + "render.out");
  std::string made = ReadFile(cover), rendered = ReadFile(dir + "cover.QFF");
  ASSERT_GT(made.size(), 10u);
  // Bytes 6 to 9 of the file header stamp when it was written.
  made.replace(6, 4, 4, '\0');
  rendered.replace(6, 4, 4, '\0');
  EXPECT_TRUE(made == rendered) << made.size() << " bytes against " << rendered.size();
}

// The faxes sent, in call order: the cover-only fax and the print job.
struct TSent {
  std::string phone;
  int pages;
};
const TSent kSent[] = {{"5550201", 1}, {"5550202", 3}};

void ModemSettings(qvtest::TQvProgram &qv, int com, const std::string &fax) {
  qv.Setting("Modem", "ComPort", std::to_string(com - 1));
  qv.Setting("Modem", "FaxClass", "1");
  qv.Setting("Modem", "MaximumBPS", "14400");
  qv.Setting("User", "Fax", fax);
  qv.Setting("Dialing", "DialAttempts", "1");
}

TEST(QuickCoverE2e, CoversMadeUnattendedArriveExactly) {
  const std::string dir = qvtest::ScratchDir();
  const std::string tx = serial::PortFolder() + "COM" + std::to_string(kSenderCom);
  const std::string rx = serial::PortFolder() + "COM" + std::to_string(kReceiverCom);
  qvtest::Child bridge({faxtest::Tool("spandsp_bridge/spandsp_bridge"), tx, "--b2b", rx, "--calls",
                        std::to_string(std::size(kSent)), "--time-limit", "200"},
                       dir + "bridge.out");
  for (int i = 0; i < 250 && (access(tx.c_str(), F_OK) != 0 || access(rx.c_str(), F_OK) != 0); ++i)
    poll(nullptr, 0, 20);
  ASSERT_EQ(access(rx.c_str(), F_OK), 0) << ReadFile(dir + "bridge.out");

  qvtest::TQvProgram sender(dir + "tx/"), receiver(dir + "rx/");
  ModemSettings(sender, kSenderCom, "555 0100");
  sender.Setting("User", "Name", "E2E Sender");
  sender.Setting("User", "Company", "Sender Ltd");
  sender.Setting("User", "Voice", "555 0101");
  ModemSettings(receiver, kReceiverCom, "555 0300");
  std::filesystem::create_directories(sender.AppDir + "Covers");
  const std::string fct = sender.AppDir + "Covers/E2E.FCT";
  coverdesign::WriteCoverTemplate(Template(), fct);

  // A print job as the controller leaves it: a fine two-page body and its job file.
  for (int p = 0; p < 2; ++p) {
    const std::string base = dir + "body" + std::to_string(p);
    faxtest::WritePbm(base + ".pbm", p, 160);
    ASSERT_EQ(faxtest::RunTool(
                  {faxtest::Tool("qfftool"), "encode", "--fine", base + ".pbm", base + ".QFF"},
                  dir + "tool.out"),
              0)
        << ReadFile(dir + "tool.out");
  }
  const std::string body = sender.AppDir + "SEND/FAX00000.QFF";
  ASSERT_EQ(faxtest::RunTool(
                {faxtest::Tool("qfftool"), "join", body, dir + "body0.QFF", dir + "body1.QFF"},
                dir + "tool.out"),
            0)
      << ReadFile(dir + "tool.out");
  sender.SendFile("FAX00000.ZQD", app::JobFileText({"5550202", "Bob Body", "Body pages"}));

  sender.Steps({"command\tNewbutton",
                "quickfax\tsave\tchoose=1\trecipient=Ann Archer\tfax=5550201\t"
                "regarding=Quarterly figures\tmessage=Dear Ann,\\n  the figures follow.\t"
                "flags=X  X ",
                "template\tok\tname=e2e.fct", "command\tAddCoverButton\tphone=5550202",
                "quickfax\tsave\tmessage=Two pages follow."});
  receiver.Steps({"command\tReceiveButton"});
  ASSERT_TRUE(receiver.Start());
  ASSERT_TRUE(sender.Start());
  ASSERT_TRUE(receiver.WaitForLog("done\tReceiveButton", 30000)) << receiver.Log();
  ASSERT_TRUE(sender.WaitForLog("done\tAddCoverButton", 30000)) << sender.Log();
  std::vector<std::string> sends;
  for (const TSent &fax : kSent)
    sends.insert(sends.end(), {"command\tSendButton\tphone=" + fax.phone, "send\tnow"});
  sender.Steps(sends);
  const std::size_t faxes = std::size(kSent);
  EXPECT_TRUE(WaitUntil([&] { return Count(sender.Log(), "done\tSendButton\n") == faxes; }, 150000))
      << sender.Log();
  // The receiver lists a fax once its call is over; the running program keeps
  // its table to itself, so the count is read from the file's header.
  EXPECT_TRUE(
      WaitUntil([&] { return RowsInHeader(receiver.AppDir + "QVREC.DBF") == faxes; }, 20000));
  EXPECT_EQ(sender.Stop(), 0) << sender.Log();
  EXPECT_EQ(receiver.Stop(), 0) << receiver.Log();
  EXPECT_EQ(bridge.Wait(30000), 0) << ReadFile(dir + "bridge.out");

  // The sender's rows: the cover-only fax and the print job with its cover,
  // each cover the renderer's page of the same values.
  std::vector<app::TOutgoingFaxRecord> out = sender.Outgoing();
  ASSERT_EQ(out.size(), 2u) << sender.Log();
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.phone < b.phone; });
  EXPECT_EQ(out[0].faxDoc, "");
  EXPECT_EQ(out[1].faxDoc, "FAX00000.QFF");
  const std::string send = sender.AppDir + "SEND/";
  const std::string covers[] = {send + out[0].faxCover, send + out[1].faxCover};
  ExpectRendered(covers[0], fct,
                 {"--regarding", "Quarterly figures", "--recipient", "Ann Archer",
                  "--recipient-fax", "5550201", "--urgent", "--please-reply"},
                 "Dear Ann,\r\n  the figures follow.\r\n");
  ExpectRendered(
      covers[1], fct,
      {"--regarding", "Body pages", "--recipient", "Bob Body", "--recipient-fax", "5550202"},
      "Two pages follow.\r\n");

  // The receiver's list: one page from the cover-only fax, three from the other.
  std::vector<app::TReceivedFaxRecord> in = Received(receiver.AppDir);
  ASSERT_EQ(in.size(), faxes) << ReadFile(receiver.AppDir + "Lastrec.log");
  const std::string inbox = receiver.AppDir + "Receive/";
  for (std::size_t i = 0; i < faxes; ++i) {
    const TSent &fax = kSent[i];
    SCOPED_TRACE(fax.phone);
    const std::size_t row = fax.phone == out[0].phone ? 0 : 1;
    EXPECT_EQ(out[row].lastResult, "Sent");
    EXPECT_EQ(in[i].pages, fax.pages);
    EXPECT_EQ(in[i].from, "555 0100");
    ExpectReceivedPage(inbox + in[i].faxFile, 1, covers[row], 1);
    for (int p = 2; p <= fax.pages; ++p)
      ExpectReceivedPage(inbox + in[i].faxFile, p, body, p - 1);
  }
}

} // namespace
