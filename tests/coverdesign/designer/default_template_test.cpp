// The ready template QV0001 that a fresh program folder gets: its files in
// resources/covers/ agree with our writers, and CreateFaxDirs puts them into a
// new Covers/ only.
#include "app/app_utils.h"
#include "coverdesign/cover_objects.h"
#include "coverdesign/object_filer.h"
#include "coverdesign/qt/cover_sheet.h"
#include "coverdesign/qt/design_surface_widget.h"
#include "coverdesign/template_files.h"
#include "platform/folders.h"
#include "platform/tick_source.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/coverdesign/designer/support/designer_fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using namespace coverdesign;

// Reads the whole file as bytes, so the comparisons below are byte-for-byte and catch any change
// in encoding or line endings.
std::string ReadBytes(const std::string &path) { return qvtest::ReadFile(path); }

std::string Resource(const std::string &name) {
  // Resolves against the source tree, so the tests compare with the checked-in files and not with
  // any copy that a test has put in its program folder.
  return qvtest::SourcePath("resources/covers/" + name);
}

// Hands ownership of the new object to the panel through Insert and returns the raw pointer, which
// stays usable for as long as the panel keeps the object. Loaded runs before insertion. The name
// comes from the panel's UniqueName("Special") and is set after the insert. Bounds and HookObject
// come last.
template <class T> T *Place(TFaxCoverPanel &panel, int l, int t, int w, int h) {
  auto obj = std::make_unique<T>();
  T *raw = obj.get();
  raw->Loaded();
  panel.Insert(std::move(obj));
  raw->Name = panel.UniqueName("Special");
  raw->SetBounds(l, t, w, h);
  panel.HookObject(raw);
  return raw;
}

// Sets only the size and the bold flag; every other font setting, the family included, stays at
// TObjectFont's defaults.
TObjectFont Arial(int points, bool bold = false) {
  TObjectFont f;
  f.SetSize(points);
  f.Bold = bold;
  return f;
}

TFaxCoverLabel *Label(TFaxCoverPanel &panel, int l, int t, const std::string &text,
                      const TObjectFont &font) {
  // The 1 x 1 size is only a start: FitToText later sizes the label to the caption in its font, so
  // the font and caption must be set first.
  auto *label = Place<TFaxCoverLabel>(panel, l, t, 1, 1);
  label->SetFont(font);
  label->SetCaption(text);
  label->FitToText();
  return label;
}

// The design of QV0001: a title, a rule, labelled fields, the importance row
// and the message box.
void BuildDefaultDesign(TFaxCoverPanel &panel) {
  Label(panel, 40, 28, "FAX", Arial(36, true));
  auto *rule = Place<TFaxCoverLine>(panel, 40, 96, 688, 4);
  rule->LineStyle = stHorizontal;
  rule->Pen.Width = 3;
  struct TRow {
    const char *Caption;
    int Field;
  };
  // Nine rows, each a caption label at x 40 and a data field at x 170, which leaves 130 pixels for
  // the bold captions.
  const TRow rows[] = {
      {"Date:", cfDate},        {"Time:", cfTime},         {"To:", cfRecipient},
      {"Fax:", cfRecipientFax}, {"From:", cfSender},       {"Company:", cfSenderCompany},
      {"Fax:", cfSenderFax},    {"Phone:", cfSenderVoice}, {"Regarding:", cfRegarding}};
  // Rows step down 30 pixels from 124, so after nine rows top is 124 + 9 * 30 = 394.
  int top = 124;
  for (const TRow &row : rows) {
    Label(panel, 40, top, row.Caption, Arial(12, true));
    auto *field = Place<TFaxCoverField>(panel, 170, top, 1, 1);
    field->SetFont(Arial(12));
    field->ChooseField(row.Field);
    top += 30;
  }
  // With top at 394, the importance row sits at 408, the lower rule at 444, "Message:" at 460 and
  // the message box at 490.
  auto *importance = Place<TFaxCoverImportance>(panel, 40, top + 14, 1, 1);
  importance->SetFont(Arial(10));
  importance->FitToText();
  auto *lower = Place<TFaxCoverLine>(panel, 40, top + 50, 688, 4);
  lower->LineStyle = stHorizontal;
  lower->Pen.Width = 1;
  Label(panel, 40, top + 66, "Message:", Arial(12, true));
  // The height 900 - (top + 96) makes the box end at y 900 wherever the rows end, for example 900
  // - 490 = 410 with nine rows.
  auto *message = Place<TFaxCoverMessage>(panel, 40, top + 96, 688, 900 - (top + 96));
  message->SetFont(Arial(11));
}

// Writes the four files of QV0001 into $QV_WRITE_DEFAULT_TEMPLATE: how the
// files in resources/covers/ were made. Skipped in normal runs.
TEST(DefaultTemplate, WriteFromTheDesign) {
  const char *out = std::getenv("QV_WRITE_DEFAULT_TEMPLATE");
  // An empty value is treated like an unset variable.
  if (!out || !*out)
    GTEST_SKIP() << "set QV_WRITE_DEFAULT_TEMPLATE to a folder to write QV0001";
  platform::TFakeTickSource clock;
  // Swaps in a fake tick source for the writing and keeps the previous one so it can be put back
  // at the end of the test.
  platform::TTickSource *previous = platform::SetTickSource(&clock);
  TDesignSurfaceWidget surface; // measures the captions
  BuildDefaultDesign(surface.Panel());
  const std::string base = std::string(out) + "/QV0001";
  TKLabelObjectFiler::SaveToFile(surface.Panel(), base + ".FCS");
  // The .FCT must be written before MakeCoverPreview, which takes that file as its input.
  WriteCoverTemplate(surface.Panel(), base + ".FCT");
  MakeCoverPreview(base + ".FCT");
  WriteDescription(base + ".DES", "Standard fax cover sheet");
  platform::SetTickSource(previous);
}

// Loads the checked-in design and writes its records again; the result must match the checked-in
// .FCT, so any change to the template writer shows up here.
TEST(DefaultTemplate, RenderFileIsTheDesignWrittenAgain) {
  TFaxCoverPanel panel;
  TKLabelObjectFiler().LoadFromFile(panel, Resource("QV0001.FCS"));
  // The design builds 24 objects (title, two rules, nine label and field pairs, importance, the
  // "Message:" label and the message box), so a count under 20 means the load went wrong.
  ASSERT_GE(panel.ObjectCount(), 20);
  EXPECT_EQ(CoverTemplateBytes(CoverTemplateRecords(panel)), ReadBytes(Resource("QV0001.FCT")));
  EXPECT_EQ(ReadDescription(Resource("QV0001.DES")), "Standard fax cover sheet");
  // The preview is an 816 x 1056 picture of the template.
  QImage preview(QString::fromStdString(Resource("QV0001.bmp")));
  EXPECT_EQ(preview.size(), QSize(kPreviewWidth, kPreviewHeight));
  // A depth of 1 means a one-bit, black and white picture.
  EXPECT_EQ(preview.depth(), 1);
}

using FreshFolder = qvtest::DesignerTest;

TEST_F(FreshFolder, GetsTheFourFilesOfTheReadyTemplate) {
  const std::string covers = app::GetCoversDir();
  // The fixture starts in an empty program folder, so CreateFaxDirs here is creating Covers/ for
  // the first time.
  app::CreateFaxDirs();
  for (const char *name : app::DefaultTemplateFiles)
    EXPECT_EQ(ReadBytes(covers + name), ReadBytes(Resource(name))) << name;
  // owner_all is read, write and execute for the owner and nothing for group or others.
  EXPECT_EQ(fs::status(covers).permissions(), fs::perms::owner_all);
}

TEST_F(FreshFolder, ExistingCoversFolderIsLeftAlone) {
  const std::string covers = app::GetCoversDir();
  fs::create_directories(covers);
  WriteFile(covers + "MINE.FCS", "mine");
  // Covers/ already exists, so CreateFaxDirs must add nothing and must not touch the file that is
  // there.
  app::CreateFaxDirs();
  EXPECT_FALSE(fs::exists(covers + "QV0001.FCS"));
  EXPECT_EQ(ReadBytes(covers + "MINE.FCS"), "mine");
  // Even an empty Covers/ is the user's: the user may have deleted QV0001.
  fs::remove(covers + "MINE.FCS");
  app::CreateFaxDirs();
  EXPECT_TRUE(fs::is_empty(covers));
}

} // namespace
