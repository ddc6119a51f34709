// The view and print tool: grabs compared with the page, errors, and printing
// into a PDF.
#include "tests/faximage/support/fax_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

using fxtest::Page;
using fxtest::Row;

namespace {

// The tool sits under QV_BINARY_DIR when that is set and not empty. Otherwise the build folder is
// taken from this test's own path, cut before "/tests/faximage/", so a test at B/tests/faximage/t
// gives B/tools/qfftool.
std::string Tool() {
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const char *env = std::getenv("QV_BINARY_DIR");
  std::string build = env && *env ? env : self.substr(0, self.rfind("/tests/faximage/"));
  return build + "/tools/qfftool";
}

// Three fine pages, full width, with runs that differ from page to page.
std::string ThreePages() {
  // Each page seeds its own generator (7, 8, 9), so the pages differ from each other but every
  // call builds the same fax. Rows 0, 3, 6 and so on stay blank, and the others are random over
  // 216 bytes, the full 1728-pixel width.
  std::vector<Page> pages;
  for (int n = 0; n < 3; ++n) {
    std::mt19937 rng(uint32_t(n + 7));
    Page p;
    p.fine = true;
    for (int y = 0; y < 700; ++y) {
      Row r = y % 3 ? fxtest::RandomRow(rng, 216, 20) : Row(216, 0);
      // The low bit of the last byte is column 1727, so every row has a black pixel that fixes the
      // width.
      r.back() |= 0x01;
      p.rows.push_back(r);
    }
    pages.push_back(p);
  }
  std::string path = fxtest::Scratch("VIEW.QFF");
  // Zero margins keep the decoded page equal to these rows, which CompareWithPage relies on.
  EXPECT_EQ(fxtest::ConvertPages(
                pages, path,
                [](faximage::TFaxConverterData &c) { faximage::SetConverterMargins(c, 0, 0); }),
            0);
  return path;
}

// Returns ImageMagick's "WxH" text, e.g. "600x300", which goes straight into a -crop geometry.
std::string Size(const std::string &image) {
  std::string out;
  fxtest::RunProgram({"identify-im6.q16", "-format", "%wx%h", image}, &out);
  return out;
}

// The page as the tool decodes it, changed by ImageMagick options, cropped
// to the grab's size at (x, y), compared with the grab: the number of differing pixels.
std::string CompareWithPage(const std::string &fax, int page, std::vector<std::string> ops,
                            const std::string &grab, int x, int y) {
  // The tool itself decodes the page. The ops run before the crop, so a turned or scaled page is
  // cropped in its new coordinates: a 580x290 grab at (10, 88) gives "-crop 580x290+10+88", and
  // +repage drops that offset before the compare.
  std::string pbm = fxtest::Scratch("page.pbm"), crop = fxtest::Scratch("crop.png");
  EXPECT_EQ(fxtest::RunProgram({Tool(), "decode", fax, std::to_string(page), pbm}), 0);
  std::vector<std::string> convert = {"convert-im6.q16", pbm};
  convert.insert(convert.end(), ops.begin(), ops.end());
  for (std::string s :
       {std::string("-crop"), Size(grab) + "+" + std::to_string(x) + "+" + std::to_string(y),
        std::string("+repage"), crop})
    convert.push_back(s);
  EXPECT_EQ(fxtest::RunProgram(convert), 0);
  std::string out;
  // Only the printed AE count is used, "0" when no pixel differs; the exit status is not checked.
  fxtest::RunProgram({"compare-im6.q16", "-metric", "AE", grab, crop, "null:"}, &out);
  return out;
}

} // namespace

TEST(ViewTool, GrabsEqualThePage) {
  std::string fax = ThreePages(), grab = fxtest::Scratch("grab.png");
  std::string out;
  // Views smaller than every page shown, so each grab is all page.
  ASSERT_EQ(fxtest::RunProgram({Tool(), "view", "--size", "600x300", "--grab", grab, fax}, &out), 0)
      << out;
  EXPECT_EQ(CompareWithPage(fax, 1, {}, grab, 0, 0), "0");

  // One step of --rotate is compared with ImageMagick's 90-degree clockwise turn.
  ASSERT_EQ(fxtest::RunProgram({Tool(), "view", "--size", "600x300", "--page", "3", "--rotate", "1",
                                "--grab", grab, fax}),
            0);
  EXPECT_EQ(CompareWithPage(fax, 3, {"-rotate", "90"}, grab, 0, 0), "0");

  ASSERT_EQ(fxtest::RunProgram(
                {Tool(), "view", "--size", "600x300", "--scale", "1/2", "--grab", grab, fax}),
            0);
  // Threshold 99% makes every pixel that is not fully white black, so the grab must keep any 2x2
  // block that held a black pixel.
  EXPECT_EQ(CompareWithPage(fax, 1, {"-scale", "50%", "-threshold", "99%"}, grab, 0, 0), "0");

  // Ctrl+Down and Down scroll 80 and 8 rows, so the grab starts at row 88. End brings the right
  // edge into view, so the grab starts at column 1728 minus its width.
  ASSERT_EQ(fxtest::RunProgram({Tool(), "view", "--size", "500x400", "--keys", "Ctrl+Down Down End",
                                "--grab", grab, fax}),
            0);
  const std::string size = Size(grab);
  const int width = std::atoi(size.c_str());
  EXPECT_LT(width, 500); // the frame and the scroll bars are not in the grab
  EXPECT_EQ(CompareWithPage(fax, 1, {}, grab, 1728 - width, 88), "0");
}

TEST(ViewTool, ErrorsLeaveNoFile) {
  std::string grab = fxtest::Scratch("none.png"), pdf = fxtest::Scratch("none.pdf");
  std::string fax = ThreePages();
  std::string text = fxtest::Scratch("note.txt");
  fxtest::WriteBytes(text, std::vector<uint8_t>(200, 'x'));
  // Each case lists the arguments after the tool path, the code its message must contain, and the
  // output file that must not exist afterwards. A page past the third and an unknown key share one
  // code, and the missing-input code also comes back for a PDF in a folder that doesn't exist.
  struct {
    std::vector<std::string> args;
    std::string code, file;
  } cases[] = {
      {{"view", "--grab", grab, fxtest::Scratch("MISSING.QFF")}, "(code -2)", grab},
      {{"view", "--grab", grab, text}, "(code -8001)", grab},
      {{"print", "--pdf", pdf, fxtest::Scratch("MISSING.QFF")}, "(code -2)", pdf},
      {{"print", "--pdf", pdf, text}, "(code -8001)", pdf},
      {{"print", "--pdf", pdf, "--from", "4", fax}, "(code -1002)", pdf},
      {{"print", "--pdf", fxtest::Scratch("no/such/folder.pdf"), fax}, "(code -2)", pdf},
      {{"view", "--keys", "Down Frobnicate", "--grab", grab, fax}, "(code -1002)", grab},
      {{"view", "--page", "4", "--grab", grab, fax}, "(code -1002)", grab},
  };
  for (auto &c : cases) {
    std::vector<std::string> argv = {Tool()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_EQ(fxtest::RunProgram(argv, &out), 1) << out;
    EXPECT_NE(out.find("qfftool: "), std::string::npos) << out;
    EXPECT_NE(out.find(c.code), std::string::npos) << out;
    // No output may be created or left behind, even by failures found only after the fax opened.
    EXPECT_FALSE(fxtest::Exists(c.file));
  }
}

// Pages 2 and 3, with --multipage and --landscape, share one sheet, so pdfinfo must report one
// page of 842 x 595 points, A4 on its side.
TEST(PrintTool, PrintsRangeAndLayoutToPdf) {
  std::string fax = ThreePages(), pdf = fxtest::Scratch("tool.pdf");
  std::string out;
  ASSERT_EQ(
      fxtest::RunProgram({Tool(), "print", "--pdf", pdf, "--from", "2", "--to", "3", "--landscape",
                          "--multipage", "--resolution", "300", "--footer", "PAGE: $P of $N", fax},
                         &out),
      0)
      << out;
  fxtest::RunProgram({"pdfinfo", pdf}, &out);
  EXPECT_NE(out.find("Pages:           1"), std::string::npos) << out; // two side by side
  EXPECT_NE(out.find("842 x 595"), std::string::npos) << out;
  fxtest::RunProgram({"pdftotext", pdf, "-"}, &out);
  // $P is the page's number and $N the fax's page count, not the range's, so the footers read "2
  // of 3" and "3 of 3".
  EXPECT_NE(out.find("PAGE: 2 of 3"), std::string::npos) << out;
  EXPECT_NE(out.find("PAGE: 3 of 3"), std::string::npos) << out;
  EXPECT_EQ(out.find("FILE:"), std::string::npos) << out; // no header unless asked
}
