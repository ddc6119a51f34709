#include "faximage/qff_format.h"
#include "tests/faximage/support/fax_support.h"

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
  ASSERT_EQ(fxtest::RunProgram({tool, "convert", "--type", "tiff", tif, qff}), 0);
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
