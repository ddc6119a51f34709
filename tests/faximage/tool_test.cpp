// qfftool run as a program: encoding checked by libtiff, conversions of TIFF
// and text, and its failure messages.
#include "faximage/qff_format.h"
#include "tests/faximage/support/fax_support.h"
#include "tests/faximage/support/reader_support.h"

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

std::string Tool() {
  // The test program lives in <build>/tests/faximage.
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const char *env = std::getenv("QV_BINARY_DIR");
  std::string build = env && *env ? env : self.substr(0, self.rfind("/tests/faximage/"));
  return build + "/tools/qfftool";
}

} // namespace

TEST(QffTool, EncodeThenLibtiffGivesThePbm) {
  std::string tool = Tool();
  std::mt19937 rng(4);
  std::vector<fxtest::Row> rows;
  for (int i = 0; i < 200; ++i)
    rows.push_back(i % 5 ? fxtest::RandomRow(rng, 216, 25) : fxtest::Row(216, 0));
  std::string pbm = fxtest::Scratch("t.pbm"), qff = fxtest::Scratch("t.QFF"),
              tif = fxtest::Scratch("t.tif"), raw = fxtest::Scratch("r.tif"),
              back = fxtest::Scratch("back.pbm");
  fxtest::WritePbm(pbm, rows, 1728);
  ASSERT_EQ(fxtest::RunProgram({tool, "encode", pbm, qff}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "g3tiff", qff, "1", tif}), 0);
  ASSERT_EQ(fxtest::RunProgram({"tiffcp", "-c", "none", tif, raw}), 0);
  std::string out;
  fxtest::RunProgram({"compare-im6.q16", "-metric", "AE", raw, pbm, "null:"}, &out);
  EXPECT_EQ(out, "0");
  ASSERT_EQ(fxtest::RunProgram({tool, "decode", qff, "1", back}), 0);
  EXPECT_EQ(fxtest::ReadBytes(back), fxtest::ReadBytes(pbm));
  EXPECT_NE(fxtest::RunProgram({tool, "decode", qff, "2", back}), 0);
}

// convert runs the document readers end to end: a TIFF made by ImageMagick comes
// back bit for bit, and a text of 61 lines fills two pages with either font.
TEST(QffTool, ConvertTiffAndText) {
  std::string tool = Tool();
  std::mt19937 rng(9);
  std::vector<fxtest::Row> rows;
  for (int i = 0; i < 120; ++i)
    rows.push_back(fxtest::RandomRow(rng, 216, 40));
  std::string pbm = fxtest::Scratch("c.pbm"), tif = fxtest::Scratch("c.tif"),
              qff = fxtest::Scratch("c.QFF"), back = fxtest::Scratch("c-back.pbm");
  fxtest::WritePbm(pbm, rows, 1728);
  ASSERT_EQ(fxtest::RunProgram({"convert-im6.q16", pbm, "-compress", "none", tif}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "convert", "--type", "tiff", "--margin", "0", tif, qff}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "decode", qff, "1", back}), 0);
  EXPECT_EQ(fxtest::ReadBytes(back), fxtest::ReadBytes(pbm));

  std::string txt = fxtest::Scratch("letter.txt");
  {
    std::ofstream out(txt);
    for (int i = 1; i <= 61; ++i)
      out << "Line " << i << "\n";
  }
  for (const char *type : {"text", "textex"}) {
    std::string textQff = fxtest::Scratch(std::string("letter-") + type + ".QFF");
    std::vector<std::string> cmd = {tool, "convert", "--type", type, txt, textQff};
    if (std::string(type) == "textex")
      cmd.insert(cmd.end(), {"--font", "Liberation Mono,10"});
    ASSERT_EQ(fxtest::RunProgram(cmd), 0) << type;
    faximage::TQffFileHeader header;
    ASSERT_EQ(faximage::ReadQffHeader(textQff, header), 0) << type;
    EXPECT_EQ(header.PageCount, 2) << type;
  }
  EXPECT_NE(fxtest::RunProgram({tool, "convert", "--type", "tiff", txt, qff}), 0);
}

// Each failure is one line naming the file and what really happened; the output is
// never the input; the converter's own left margin applies unless one is given.
TEST(QffTool, FailuresNameTheFileAndTheCause) {
  std::string tool = Tool();
  std::string dir = fxtest::Scratch("tooldir"), txt = fxtest::Scratch("in.txt"),
              link = fxtest::Scratch("in-link.QFF"), out = fxtest::Scratch("o.QFF");
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(txt);
    for (int i = 1; i <= 200; ++i)
      f << "Line " << i << " of a letter that is long enough to fill pages\n";
  }
  const auto original = fxtest::ReadBytes(txt);
  std::filesystem::create_symlink(txt, link);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"convert", "--type", "text", dir, out}, dir + ": is a folder, not a file"},
      {{"convert", "--type", "bmp", fxtest::Scratch("none.bmp"), out},
       fxtest::Scratch("none.bmp") + ": File not found"},
      {{"convert", "--type", "tiff", txt, out},
       txt + ": Unsupported graphics file format (TIFF: 1-bit, uncompressed or PackBits"},
      {{"convert", "--type", "text", txt, txt}, txt + ": The output file is the input file"},
      {{"convert", "--type", "text", txt, link}, link + ": The output file is the input file"},
      {{"convert", "--type", "text", txt, dir + "/no/such/o.QFF"},
       dir + "/no/such/o.QFF: File not found"},
      {{"decode", fxtest::Scratch("none.QFF"), "1", out},
       fxtest::Scratch("none.QFF") + ": File not found"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string said;
    EXPECT_EQ(fxtest::RunProgram(argv, &said), 1) << c.message;
    EXPECT_EQ(said.rfind("qfftool: " + c.message, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(fxtest::ReadBytes(txt), original);
  }

  // A file size limit gives the write error, not a killed tool, and leaves no file.
  std::string said;
  EXPECT_EQ(fxtest::RunProgram({"sh", "-c", "ulimit -f 4 && exec \"$0\" \"$@\"", tool, "convert",
                                "--type", "text", txt, out},
                               &said),
            1);
  EXPECT_EQ(said, "qfftool: " + out + ": Disk is full\n");
  EXPECT_FALSE(fxtest::Exists(out));

  // Without --margin the converter's 50 white pixels come first.
  std::string pbm = fxtest::Scratch("dot.pbm"), tif = fxtest::Scratch("dot.tif"),
              back = fxtest::Scratch("dot-back.pbm");
  fxtest::Row dot(216, 0);
  dot[0] = 0x80;
  fxtest::WritePbm(pbm, {dot}, 1728);
  ASSERT_EQ(fxtest::RunProgram({"convert-im6.q16", pbm, "-compress", "none", tif}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "convert", "--type", "tiff", tif, out}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "decode", out, "1", back}), 0);
  auto rows = fxtest::ReadPbm(back);
  ASSERT_FALSE(rows.empty());
  fxtest::Row shifted(216, 0);
  shifted[6] = 0x20; // pixel 50
  EXPECT_EQ(rows[0], shifted);
}
