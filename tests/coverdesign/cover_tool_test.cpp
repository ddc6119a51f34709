// The cover tool run as a program: rendering with every value option or from
// the settings, previews, and its errors.
#include "app/app_utils.h"
#include "coverdesign/cover_template.h"
#include "coverdesign/qt/cover_sheet.h"
#include "platform/folders.h"
#include "tests/common/test_dirs.h"
#include "tests/coverdesign/support/cover_fixtures.h"
#include "tests/faximage/support/tiff_peer.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace coverdesign;
using covertest::ReadFile;

// Runs the qvcover command-line tool from QV_BINARY_DIR as a child process and checks what it
// writes against the same page drawn in this process. Each render test builds a template with
// FieldsTemplate and has the tool write a fax file plus a PBM copy of the page. That PBM is
// compared with DrawCoverSheetPage's page for the same values, and in one test also with the page
// libtiff decodes from the fax file. The tool prints the path it wrote, which the tests send to a
// scratch stdout file. Argument mistakes must exit with 2 and failures while running with 1.
std::string Tool() { return std::string(std::getenv("QV_BINARY_DIR")) + "/tools/qvcover"; }

// Every field, the importance row and a message box.
std::string FieldsTemplate() {
  std::vector<TCoverTemplateRecord> records;
  // One field record per field index, held in P6, each 30 units below the last from a top of 10,
  // so index f sits at 10 + 30f.
  for (int f = 0; f < kCoverFieldCount; ++f) {
    TCoverTemplateRecord r;
    r.Kind = cokField;
    r.Left = 10;
    r.Top = 10 + 30 * f;
    r.Width = 300;
    r.Height = 20;
    r.FontName = "Arial";
    r.FontSize = 10;
    r.P6 = f;
    records.push_back(r);
  }
  // The importance and message records copy record 0, so they keep its font, width and P6 of 0,
  // and move below the field rows to 300 and 340.
  TCoverTemplateRecord importance = records[0];
  importance.Kind = cokImportance;
  importance.Top = 300;
  TCoverTemplateRecord message = records[0];
  message.Kind = cokMessage;
  message.Top = 340;
  message.Height = 100;
  records.push_back(importance);
  records.push_back(message);
  // Written as fields.FCT in the scratch folder; the preview test expects fields.bmp from that
  // base name.
  std::string path = qvtest::ScratchDir() + "fields.FCT";
  WriteCoverTemplate(records, path);
  return path;
}

// Puts a binary PBM header for a 1728 by 2156 page in front of the page's packed bytes, so tool
// output and in-process drawing compare as whole files.
std::string PbmOf(const faximage::MonoImage &page) {
  return "P4\n1728 2156\n" + std::string(page.Bytes.begin(), page.Bytes.end());
}

// The page the tool should produce, drawn in this process from the same template, values and
// message text.
std::string ExpectedPbm(const std::string &fct, const TCoverValues &values,
                        const std::string &message) {
  return PbmOf(DrawCoverSheetPage(fct, values, message));
}

TEST(QvCoverTool, RenderWithEveryValueOption) {
  std::string fct = FieldsTemplate();
  std::string out = qvtest::ScratchDir() + "page.QFF", pbm = qvtest::ScratchDir() + "page.pbm",
              msg = covertest::ScratchFile("msg.txt", "First line\nCaf\xE9 & more\n");
  std::string printed;
  // The tool's stdout goes to the scratch stdout file; the value options match, in order, the nine
  // TCoverValues fields built below, and the three flag options take no value.
  ASSERT_EQ(fxtest::RunProgram({Tool(),
                                "render",
                                fct,
                                out,
                                "--pbm",
                                pbm,
                                "--message",
                                msg,
                                "--date",
                                "1 Jan",
                                "--time",
                                "10:00",
                                "--regarding",
                                "Re",
                                "--recipient",
                                "Ann",
                                "--recipient-fax",
                                "111",
                                "--sender",
                                "Bob",
                                "--sender-company",
                                "B & Co",
                                "--sender-fax",
                                "222",
                                "--sender-voice",
                                "333",
                                "--for-review",
                                "--please-comment",
                                "--please-recycle"},
                               nullptr, qvtest::ScratchDir() + "stdout"),
            0);
  // A successful render prints only the output path and a newline.
  EXPECT_EQ(ReadFile(qvtest::ScratchDir() + "stdout"), out + "\n");
  TCoverValues v{"1 Jan", "10:00", "Re", "Ann", "111", "Bob", "B & Co", "222", "333"};
  v.ForReview = v.PleaseComment = v.PleaseRecycle = true;
  // The message file has LF line ends and a non-UTF-8 byte; the expected text has CRLF line ends
  // and that character in UTF-8, so the tool converts both before drawing.
  std::string expected = ExpectedPbm(fct, v, "First line\r\nCaf\xC3\xA9 & more\r\n");
  // Checked with EXPECT_TRUE so a failure prints the message instead of two pages of bytes.
  EXPECT_TRUE(ReadFile(pbm) == expected) << "the drawn page differs";

  int errors = 0;
  // The fax file's first record payload is decoded by libtiff into 2156 rows of 216 bytes (1728
  // pixels / 8), rebuilt into a PBM and held against the same expected page.
  auto rows =
      fxtest::LibtiffDecode(fxtest::RecordPayload(fxtest::ReadBytes(out), 1), 1728, 2156, errors);
  ASSERT_EQ(rows.size(), 2156u);
  std::string decoded = "P4\n1728 2156\n";
  for (const auto &row : rows)
    decoded.append(row.begin(), row.end());
  EXPECT_TRUE(decoded == expected) << "libtiff reads another page";
}

TEST(QvCoverTool, RenderWithoutOutputTakesTheNextCoverNameAndTheSettings) {
  std::string fct = FieldsTemplate();
  // Writes the sender settings to QV.INI in the application folder with CRLF line ends; with no
  // sender options, render takes name, company, fax and voice from its [User] section.
  std::ofstream(platform::GetAppDir() + "QV.INI")
      << "[User]\r\nName=Sam Sender\r\nCompany=Sender Ltd\r\nFax=555-1\r\nVoice=555-2\r\n";
  std::string pbm = qvtest::ScratchDir() + "p.pbm";
  // No output path is given, so the tool picks a COVnnnnn.QFF name in the send folder, COV00000 on
  // this first run.
  ASSERT_EQ(fxtest::RunProgram({Tool(), "render", fct, "--pbm", pbm, "--date", "d", "--time", "t"},
                               nullptr, qvtest::ScratchDir() + "stdout"),
            0);
  EXPECT_EQ(ReadFile(qvtest::ScratchDir() + "stdout"), app::GetSendDir() + "COV00000.QFF\n");
  EXPECT_TRUE(std::filesystem::exists(app::GetSendDir() + "COV00000.QFF"));
  TCoverValues v{"d", "t", "", "", "", "Sam Sender", "Sender Ltd", "555-1", "555-2"};
  EXPECT_TRUE(ReadFile(pbm) == ExpectedPbm(fct, v, "")) << "sender values from QV.INI";

  // A missing template still gives a (blank) page.
  ASSERT_EQ(fxtest::RunProgram({Tool(), "render", qvtest::ScratchDir() + "none.FCT", "--pbm", pbm},
                               nullptr, qvtest::ScratchDir() + "stdout"),
            0);
  // The second run takes the next number, COV00001, and a template path that does not exist still
  // renders and exits 0.
  EXPECT_EQ(ReadFile(qvtest::ScratchDir() + "stdout"), app::GetSendDir() + "COV00001.QFF\n");
  std::string blank = ReadFile(pbm);
  // 13 header bytes ("P4\n" plus "1728 2156\n") and 216 bytes for each of the 2156 rows.
  ASSERT_EQ(blank.size(), 13 + 216u * 2156);
  // Every byte after the header is zero except the last, which must be 0x01.
  EXPECT_EQ(blank.find_first_not_of('\0', 13), blank.size() - 1);
  EXPECT_EQ(uint8_t(blank.back()), 0x01);
}

TEST(QvCoverTool, PreviewAndErrors) {
  std::string fct = FieldsTemplate();
  // preview prints the BMP it wrote: the template's folder and base name with a .bmp extension.
  ASSERT_EQ(fxtest::RunProgram({Tool(), "preview", fct}, nullptr, qvtest::ScratchDir() + "stdout"),
            0);
  EXPECT_EQ(ReadFile(qvtest::ScratchDir() + "stdout"), qvtest::ScratchDir() + "fields.bmp\n");
  std::string out;
  // ImageMagick's identify reports width, height and depth; the preview must be 816 by 1056 at one
  // bit.
  ASSERT_EQ(fxtest::RunProgram(
                {"identify", "-format", "%w %h %z", qvtest::ScratchDir() + "fields.bmp"}, &out),
            0);
  EXPECT_EQ(out, "816 1056 1");

  // Exit code 2 covers command-line mistakes: no command, an unknown command, no template, an
  // unknown option, an option without its value, or an extra path. Exit code 1 covers failures
  // while running: an output folder that does not exist or a missing message file.
  struct Case {
    std::vector<std::string> args;
    int rc;
  } cases[] = {
      {{}, 2},
      {{"draw", fct}, 2},
      {{"render"}, 2},
      {{"render", fct, "--urgnet"}, 2},
      {{"render", fct, "--date"}, 2},
      {{"render", fct, "a.QFF", "b.QFF"}, 2},
      {{"preview"}, 2},
      {{"preview", fct, fct}, 2},
      {{"render", fct, qvtest::ScratchDir() + "no/such/folder/x.QFF"}, 1},
      {{"render", fct, "--message", qvtest::ScratchDir() + "missing.txt"}, 1},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv{Tool()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string err;
    // The arguments are printed with each failed check so the case can be told apart.
    EXPECT_EQ(fxtest::RunProgram(argv, &err), c.rc) << testing::PrintToString(c.args);
    // Exit code 2 must come with usage text, and 1 with an error line prefixed by the tool name.
    EXPECT_THAT(err,
                c.rc == 2 ? testing::HasSubstr("usage: qvcover") : testing::HasSubstr("qvcover: "));
  }
}

} // namespace
