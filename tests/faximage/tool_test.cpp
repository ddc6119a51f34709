#include "tests/faximage/support/fax_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

TEST(QffTool, EncodeThenLibtiffGivesThePbm) {
  // The test program lives in <build>/tests/faximage.
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const char *env = std::getenv("QV_BINARY_DIR");
  std::string build = env && *env ? env : self.substr(0, self.rfind("/tests/faximage/"));
  std::string tool = build + "/tools/qfftool";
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
