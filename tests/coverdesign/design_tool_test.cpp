// qvcover check and fcs2fct on good, damaged and foreign design files.
#include "coverdesign/cover_objects.h"
#include "coverdesign/object_filer.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/coverdesign/support/design_fixtures.h"
#include "tests/faximage/support/fax_support.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using namespace coverdesign;
using designtest::TBytes;

// QV_BINARY_DIR must be set, and the tool is taken from the tools directory under it.
std::string Tool() { return std::string(std::getenv("QV_BINARY_DIR")) + "/tools/qvcover"; }

std::string Write(const std::string &name, const std::string &bytes) {
  const std::string path = qvtest::ScratchDir() + name;
  qvtest::WriteFile(path, bytes);
  return path;
}

std::string Slurp(const std::string &path) { return qvtest::ReadFile(path); }

// Builds a label with a caption and a font, followed by a black-filled shape, with no terminator.
// Callers either end it with Raw({0}) or append damage after it.
TBytes GoodDesign() {
  TBytes f;
  f.Raw({1}).Begin("TFaxCoverLabel", "Special1", 10, 20, 142, 33).Str("Caption", "Caf\xE9");
  f.Font().End();
  f.Begin("TFaxCoverShapes", "Special2", 5, 6, 25, 25).Ident("ShapeFilltype", "sftFilledBlack");
  f.End();
  return f;
}

TEST(DesignTool, CheckListsEveryObject) {
  const std::string fcs = Write("good.FCS", GoodDesign().Raw({0}).Data);
  std::string err;
  ASSERT_EQ(fxtest::RunProgram({Tool(), "check", fcs}, &err, qvtest::ScratchDir() + "out"), 0)
      << err;
  // check prints one line per object: the class, a component name by position rather than the
  // stored name, the bounds, and the caption with its last character re-encoded as two bytes.
  EXPECT_EQ(Slurp(qvtest::ScratchDir() + "out"),
            "TFaxCoverLabel Component0 10 20 142 33 \"Caf\xC3\xA9\"\n"
            "TFaxCoverShapes Component1 5 6 25 25 \"\"\n");
}

TEST(DesignTool, CheckReportsDamageAfterTheObjectsRead) {
  struct TCase {
    const char *Name;
    std::string Bytes;
    const char *Error;
  } cases[] = {
      {"foreign.FCS", GoodDesign().Begin("TButton", "B", 0, 0, 1, 1).End().Raw({0}).Data,
       "Class TButton not found"},
      {"cut.FCS", GoodDesign().Sig().Short("TFaxCoverLabel").Data, "Unexpected end of stream"},
  };
  for (const TCase &c : cases) {
    const std::string fcs = Write(c.Name, c.Bytes);
    std::string err;
    // Damage gives exit code 1, but the two objects read before it are still listed.
    EXPECT_EQ(fxtest::RunProgram({Tool(), "check", fcs}, &err, qvtest::ScratchDir() + "out"), 1);
    EXPECT_THAT(err, testing::HasSubstr(c.Error)) << c.Name;
    const std::string out = Slurp(qvtest::ScratchDir() + "out");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << c.Name;
  }
  std::string err;
  // A missing file also gives 1, with an error prefixed by the tool's name.
  EXPECT_EQ(fxtest::RunProgram({Tool(), "check", qvtest::ScratchDir() + "none.FCS"}, &err), 1);
  EXPECT_THAT(err, testing::HasSubstr("qvcover: "));
}

TEST(DesignTool, RenderFileFromADesign) {
  const std::string fcs = Write("page.FCS", GoodDesign().Raw({0}).Data);
  std::string err;
  // Given only an input, fcs2fct writes next to it with the extension .FCT and prints that path.
  ASSERT_EQ(fxtest::RunProgram({Tool(), "fcs2fct", fcs}, &err, qvtest::ScratchDir() + "out"), 0)
      << err;
  const std::string fct = qvtest::ScratchDir() + "page.FCT";
  EXPECT_EQ(Slurp(qvtest::ScratchDir() + "out"), fct + "\n");
  TFaxCoverPanel panel;
  TKLabelObjectFiler().LoadFromFile(panel, fcs);
  // The output must equal the template built in-process from the same design.
  EXPECT_EQ(Slurp(fct), CoverTemplateBytes(CoverTemplateRecords(panel)));
  // A named output; a damaged design writes nothing.
  const std::string named = qvtest::ScratchDir() + "other.fct";
  EXPECT_EQ(fxtest::RunProgram({Tool(), "fcs2fct", fcs, named}, &err), 0) << err;
  EXPECT_EQ(Slurp(named), Slurp(fct));
  const std::string bad = Write("bad.FCS", GoodDesign().Begin("TButton", "B", 0, 0, 1, 1).Data);
  // A design with a foreign class fails with 1 and leaves no output file. No arguments at all
  // gives 2.
  EXPECT_EQ(fxtest::RunProgram({Tool(), "fcs2fct", bad}, &err), 1);
  EXPECT_THAT(err, testing::HasSubstr("Class TButton not found"));
  EXPECT_FALSE(std::filesystem::exists(qvtest::ScratchDir() + "bad.FCT"));
  EXPECT_EQ(fxtest::RunProgram({Tool(), "fcs2fct"}, &err), 2);
}

} // namespace
