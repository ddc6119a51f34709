// Crafted and mutated design files under the address and undefined-behaviour
// sanitizers: each ends in a reader error or a design, never a crash or an
// allocation the file's bytes cannot back.
#include "coverdesign/cover_objects.h"
#include "coverdesign/object_filer.h"
#include "coverdesign/qt/design_surface_widget.h"
#include "tests/coverdesign/support/design_fixtures.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using namespace coverdesign;
using designtest::TBytes;

// Feeds crafted and randomly mutated design bytes through TKLabelObjectFiler::ReadList; each read
// must end in an EFilerError or in objects that survive the rest of the pipeline. ReadAndUse is
// the common path: after any read it writes the panel's objects back, builds render records from
// them and rereads the written bytes into a fresh panel. Seed gives a valid five-object design for
// the mutation test, and TBytes builds each stream call by call. Span views a string's bytes
// without copying, so the string must outlive the span.
std::span<const uint8_t> Span(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// Reads bytes; true when they read without error. Whatever was read is
// written again and turned into render records.
bool ReadAndUse(const std::string &bytes, TFaxCoverPanel &panel) {
  // ok turns false on a reader error, but the objects read before the error are still written and
  // rendered below.
  bool ok = true;
  try {
    TKLabelObjectFiler().ReadList(panel, Span(bytes));
  } catch (const EFilerError &) {
    ok = false;
  }
  std::vector<TKGraphicControl *> all;
  for (const auto &o : panel.Objects())
    all.push_back(o.get());
  // Written back and turned into render records whether or not the read succeeded; the record
  // bytes are discarded.
  const std::string again = TKLabelObjectFiler::ListBytes(all);
  (void)CoverTemplateBytes(CoverTemplateRecords(panel));
  TFaxCoverPanel reread;
  // This read is outside the try, so an EFilerError from the rewritten bytes fails the test.
  TKLabelObjectFiler().ReadList(reread, Span(again)); // what we write always reads
  EXPECT_EQ(reread.ObjectCount(), panel.ObjectCount());
  return ok;
}

std::string Seed() {
  // A valid list of a label, a symbol, a shape, a line and a field, which the mutation test starts
  // from.
  TBytes f;
  f.Raw({1}).Begin("TFaxCoverLabel", "A", 10, 20, 142, 33).Str("Caption", "Text").Font();
  f.End();
  f.Begin("TFaxCoverSymbol", "B", 40, 50, 35, 35).Str("Caption", "J").Font(-32, "WingDings").End();
  f.Begin("TFaxCoverShapes", "C", 60, 70, 200, 100).Ident("ShapeFilltype", "sftFilledWhite");
  f.Int("Pen.Width", 4).Int("RoundPerc", 60).Ident("Shape", "stRoundSquare").End();
  f.Begin("TFaxCoverLine", "D", 0, 500, 768, 3).Ident("LineStyle", "stVertical").End();
  f.Begin("TFaxCoverField", "E", 5, 700, 300, 40).Str("Caption", "[Date]").Font();
  f.Ident("CoverFieldType", "cfTime").End().Raw({0});
  return f.Data;
}

TEST(CraftedDesigns, HugeLengthsAndOpenSetsFailCleanly) {
  TBytes huge;
  // Caption carries a long-string length of 0xFFFFFFF0 followed by only five bytes.
  huge.Raw({1}).Begin("TFaxCoverLabel", "A", 0, 0, 10, 10).Short("Caption");
  huge.Raw({12, 0xF0, 0xFF, 0xFF, 0xFF}).Data += "short";
  TBytes open;
  // A Font.Style set with two names and nothing after, so neither the set nor the object is
  // closed.
  open.Raw({1}).Begin("TFaxCoverLabel", "A", 0, 0, 10, 10).Short("Font.Style").Raw({11});
  open.Short("fsBold").Short("fsItalic");
  TBytes manySet;
  manySet.Raw({1}).Begin("TFaxCoverLabel", "A", 0, 0, 10, 10).Short("Font.Style").Raw({11});
  // 100,000 copies of one style name in a single set that is never closed.
  for (int i = 0; i < 100000; ++i)
    manySet.Short("fsBold");
  for (const std::string *bytes : {&huge.Data, &open.Data, &manySet.Data}) {
    TFaxCoverPanel panel;
    // Each case fails and leaves the panel empty, since its one label never completes.
    EXPECT_FALSE(ReadAndUse(*bytes, panel));
    EXPECT_EQ(panel.ObjectCount(), 0);
  }
}

TEST(CraftedDesigns, ObjectCountIsBounded) {
  TBytes f;
  f.Raw({1});
  // 100,000 line objects, all named L, with positions kept within 0..699 and 0..899.
  for (int i = 0; i < 100000; ++i)
    f.Sig().Short("TFaxCoverLine").Short("L").Int("Left", i % 700).Int("Top", i % 900).End();
  f.Raw({0});
  TFaxCoverPanel panel;
  // Reading throws once kMaxFiledObjects objects are held, and those stay on the panel; since
  // index 1001 exists, the limit is above 1001.
  EXPECT_THROW(TKLabelObjectFiler().ReadList(panel, Span(f.Data)), EFilerError);
  EXPECT_EQ(panel.ObjectCount(), kMaxFiledObjects);
  // Names ran out after Component1000: the rest keep the stream's name.
  EXPECT_EQ(panel.Object(1000)->Name, "Component1000");
  EXPECT_EQ(panel.Object(1001)->Name, "L");
}

TEST(CraftedDesigns, SeededMutationsNeverCrash) {
  const std::string seed = Seed();
  {
    TFaxCoverPanel panel;
    ASSERT_TRUE(ReadAndUse(seed, panel));
    ASSERT_EQ(panel.ObjectCount(), 5);
  }
  // A fixed seed for repeatable rounds; inserted bytes stay below 16.
  std::mt19937 random(20261214);
  int good = 0, bad = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = seed;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % bytes.size();
      switch (random() % 4) {
      case 0:
        bytes[at] = char(random());
        break;
      case 1:
        bytes[at] = char(bytes[at] ^ (1 << (random() % 8)));
        break;
      case 2:
        bytes.erase(at, 1 + random() % 8);
        break;
      default:
        bytes.insert(at, 1, char(random() % 16));
        break;
      }
      // An emptied buffer becomes the list-begin byte alone, so the next random() % bytes.size()
      // has a non-zero size.
      if (bytes.empty())
        bytes = "\x01";
    }
    TFaxCoverPanel panel;
    (ReadAndUse(bytes, panel) ? good : bad)++;
  }
  // Some mutations must be rejected; the second check only confirms that all 3000 rounds were
  // counted.
  EXPECT_GT(bad, 0);
  EXPECT_GT(good + bad, 2999);
}

TEST(CraftedDesigns, DrawnOnTheSurface) {
  // Extreme but valid values painted at two zooms.
  TBytes f;
  // Coordinates and sizes at ±32767, a pen width of 100 (the reader rejects 101) and a rounding
  // percentage of 100.
  f.Raw({1}).Begin("TFaxCoverShapes", "A", -32767, -32767, 32767, 32767);
  f.Int("Pen.Width", 100).Int("RoundPerc", 100).Ident("Shape", "stRoundRect").End();
  f.Begin("TFaxCoverLine", "B", 32767, 32767, 0, 0).Int("Pen.Width", 0).End();
  // A zero-size label with a font height of -1000, then a symbol 32767 wide and 1 high with an
  // empty caption.
  f.Begin("TFaxCoverLabel", "C", 5, 5, 0, 0).Font(-1000).End();
  f.Begin("TFaxCoverSymbol", "D", 5, 5, 32767, 1).Str("Caption", "").Font(-1).End().Raw({0});
  TDesignSurfaceWidget w;
  TKLabelObjectFiler().ReadList(w.Panel(), Span(f.Data));
  ASSERT_EQ(w.Panel().ObjectCount(), 4);
  // Everything is selected before the panel is composed at 100, 10 and 150 percent.
  w.Panel().SelectAll();
  for (int zoom : {100, 10, 150}) {
    w.SetZoom(zoom);
    EXPECT_FALSE(w.Compose().isNull());
  }
}

} // namespace
