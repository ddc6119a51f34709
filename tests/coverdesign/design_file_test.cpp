// The design file: exact bytes per class, defaults left out, fresh names,
// paste shifts, reader errors and a byte-identical round trip.
#include "coverdesign/cover_objects.h"
#include "coverdesign/object_filer.h"
#include "coverdesign/value_codec.h"
#include "tests/common/file_io.h"
#include "tests/coverdesign/support/design_fixtures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using namespace coverdesign;
using designtest::TBytes;

// Checks the design-file bytes that TKLabelObjectFiler writes and the rules it keeps when reading
// them. Tests place objects with Add or read them with ReadList, LoadFromFile and PasteFromFile.
// They write the objects back through Saved or SaveToFile and compare the result with streams
// built by TBytes and, once, with a literal. Reading gives each object a fresh ComponentN name,
// fills in the defaults a file leaves out, and on an error keeps the objects completed before it.
// The last test turns a read panel into render records and template bytes. Span views a string's
// bytes without copying, so the string must outlive the span.
std::span<const uint8_t> Span(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

std::string Saved(TKBasePanel &panel) {
  // Gathers the panel's objects in panel order and writes them as one list; the empty and full
  // round-trip tests show SaveToFile writing the same bytes.
  std::vector<TKGraphicControl *> all;
  for (const auto &o : panel.Objects())
    all.push_back(o.get());
  return TKLabelObjectFiler::ListBytes(all);
}

std::string Slurp(const std::string &path) { return qvtest::ReadFile(path); }

// The system temporary folder with fixed names, so a file left by an earlier run is overwritten.
std::string Scratch(const std::string &name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

template <class T> T *Add(TFaxCoverPanel &panel, const std::string &name, int l, int t) {
  auto obj = std::make_unique<T>();
  obj->Name = name;
  T *raw = obj.get();
  panel.Insert(std::move(obj));
  raw->Loaded();
  // Moves the object to (l, t) but keeps the size its class starts with: 142 by 33 for labels and
  // fields, 25 by 25 for shapes and 10 by 10 for lines, as the expected bytes below show.
  raw->SetBounds(l, t, raw->Width(), raw->Height());
  return raw;
}

TEST(DesignFile, EmptySurfaceIsListBeginAndEnd) {
  TFaxCoverPanel panel;
  // An empty panel writes only the list-begin byte 1 and the list-end byte 0.
  EXPECT_EQ(Saved(panel), std::string("\x01\x00", 2));
  const std::string path = Scratch("empty.fcs");
  TKLabelObjectFiler::SaveToFile(panel, path);
  EXPECT_EQ(Slurp(path), std::string("\x01\x00", 2));
}

TEST(DesignFile, LabelBytesAreExact) {
  TFaxCoverPanel panel;
  Add<TFaxCoverLabel>(panel, "Special1", 10, 20);
  TBytes want;
  // A fresh label writes its position, its 142 by 33 size, the caption Text and a default font:
  // height -13, Arial, no styles.
  want.Raw({1}).Begin("TFaxCoverLabel", "Special1", 10, 20, 142, 33);
  want.Str("Caption", "Text").Font().Raw({0, 0, 0});
  EXPECT_EQ(Saved(panel), want.Data);
  // The literal bytes, as one more check on the builder.
  static const char kLiteral[] =
      ("\x01TPF0\x0ETFaxCoverLabel\x08Special1\x04Left\x02\x0A\x03Top\x02\x14"
       "\x05Width\x03\x8E\x00\x06Height\x02\x21\x06Locked\x08\x0CUnselectable\x08"
       "\x07"
       "Caption\x06\x04Text\x0A"
       "Font.Color\x02\x00\x0B"
       "Font.Height\x02\xF3"
       "\x09"
       "Font.Name\x06\x05"
       "Arial\x0A"
       "Font.Style\x0B\x00\x00\x00\x00");
  // sizeof counts the terminating NUL, hence the minus one; the explicit length keeps the embedded
  // zero bytes.
  const std::string literal(kLiteral, sizeof kLiteral - 1);
  EXPECT_EQ(Saved(panel), literal);
}

TEST(DesignFile, FieldShapeAndLineBytesAreExact) {
  TFaxCoverPanel panel;
  auto *field = Add<TFaxCoverField>(panel, "Special2", 5, 6);
  field->CoverFieldType = cfSenderVoice;
  field->SetCaption("[Sender Phone]");
  field->Font.Bold = field->Font.Italic = true;
  auto *shape = Add<TFaxCoverShapes>(panel, "Special3", 300, 400);
  // Properties come out in the class's fixed order, not the order set here: Shape, set first, is
  // written after ShapeFilltype, Pen.Width and RoundPerc.
  shape->Shape = stRoundRect;
  shape->ShapeFilltype = sftFilledBlack;
  shape->RoundPerc = 40;
  shape->Pen.Width = 3;
  // Locked appears as the extra true argument to Begin for this shape.
  shape->SetLocked(true);
  auto *line = Add<TFaxCoverLine>(panel, "Special4", -2, 0);
  line->LineStyle = stAngleSlopingDown;
  // Pen.Color 0xFF is written as the integer 255, and the line keeps its negative Left of -2.
  line->Pen.Color = 0xFF;

  TBytes want;
  want.Raw({1}).Begin("TFaxCoverField", "Special2", 5, 6, 142, 33);
  want.Str("Caption", "[Sender Phone]").Font(-13, "Arial", {"fsBold", "fsItalic"});
  want.Ident("CoverFieldType", "cfSenderVoice").End();
  want.Begin("TFaxCoverShapes", "Special3", 300, 400, 25, 25, true);
  want.Ident("ShapeFilltype", "sftFilledBlack").Int("Pen.Width", 3).Int("RoundPerc", 40);
  want.Ident("Shape", "stRoundRect").End();
  want.Begin("TFaxCoverLine", "Special4", -2, 0, 10, 10);
  want.Ident("LineStyle", "stAngleSlopingDown").Int("Pen.Color", 255).End();
  want.Raw({0});
  EXPECT_EQ(Saved(panel), want.Data);
}

TEST(DesignFile, DefaultRectangleWritesNoDefaultsAndReadsBackEqual) {
  TFaxCoverPanel panel;
  Add<TFaxCoverShapes>(panel, "Special1", 1, 2);
  const std::string bytes = Saved(panel);
  // No default property is written; "\x05Shape" includes the length byte so it matches the Shape
  // property alone and not ShapeFilltype.
  for (const char *absent : {"RoundPerc", "Pen.", "\x05Shape"})
    EXPECT_EQ(bytes.find(absent), std::string::npos) << absent;
  TFaxCoverPanel other;
  TKLabelObjectFiler().ReadList(other, Span(bytes));
  ASSERT_EQ(other.ObjectCount(), 1);
  auto *s = dynamic_cast<TFaxCoverShapes *>(other.Object(0));
  ASSERT_NE(s, nullptr);
  // Reading restores the defaults (RoundPerc 25, the default pen, stRectangle), and the stored
  // name Special1 gives way to a fresh Component0.
  EXPECT_EQ(s->RoundPerc, 25);
  EXPECT_EQ(s->Pen, TObjectPen());
  EXPECT_EQ(s->Shape, stRectangle);
  EXPECT_EQ(s->Name, "Component0");
  // The menu exists once read.
  EXPECT_NE(s->MenuItem("Filled - Black"), nullptr);
}

TEST(DesignFile, ReadObjectsGetFreshNamesSkippingHeldOnes) {
  TBytes file;
  file.Raw({1}).Begin("TFaxCoverLabel", "Special2", 0, 0, 50, 20).End();
  file.Begin("TFaxCoverLabel", "Special7", 0, 30, 50, 20).End();
  file.Begin("TFaxCoverLabel", "Special9", 0, 60, 50, 20).End().Raw({0});
  TFaxCoverPanel panel;
  // The panel already holds Component1, so the three read objects take the free names 0, 2 and 3
  // instead of their stored ones.
  Add<TFaxCoverLabel>(panel, "Component1", 0, 0);
  auto read = TKLabelObjectFiler().ReadList(panel, Span(file.Data));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0]->Name, "Component0");
  EXPECT_EQ(read[1]->Name, "Component2");
  EXPECT_EQ(read[2]->Name, "Component3");
}

TEST(DesignFile, PasteShiftsFromTheFileNotCumulatively) {
  TFaxCoverPanel panel;
  Add<TFaxCoverLabel>(panel, "Special1", 100, 200);
  const std::string clip = Scratch("clip.tmp");
  TKLabelObjectFiler::SaveToFile(panel, clip);
  // Two pastes from the same file, each with a new filer.
  for (int round = 0; round < 2; ++round) {
    TKLabelObjectFiler filer;
    filer.PasteFromFile(panel, clip);
  }
  ASSERT_EQ(panel.ObjectCount(), 3);
  for (int i = 1; i < 3; ++i) {
    // Both copies sit 15 right and 15 down from the file's 100, 200; a cumulative shift would have
    // put the second at 130, 230.
    EXPECT_EQ(panel.Object(i)->Left(), 115);
    EXPECT_EQ(panel.Object(i)->Top(), 215);
  }
  // A missing file reads nothing and reports nothing.
  TKLabelObjectFiler().LoadFromFile(panel, Scratch("absent.fcs"));
  EXPECT_EQ(panel.ObjectCount(), 3);
}

TEST(DesignFile, ReaderErrorsKeepTheObjectsBefore) {
  // A fresh builder on each call: one complete label captioned kept, with the list left open so
  // each case can append a faulty second object.
  auto good = [] {
    TBytes b;
    b.Raw({1}).Begin("TFaxCoverLabel", "A", 1, 2, 30, 20).Str("Caption", "kept").End();
    return b;
  };
  struct TCase {
    const char *What;
    std::string Bytes;
  };
  std::vector<TCase> cases;
  cases.push_back(
      {"unregistered class", good().Begin("TButton", "B", 0, 0, 1, 1).End().Raw({0}).Data});
  {
    TBytes b = good();
    // A second object whose signature is TPF1 instead of TPF0.
    b.Raw({'T', 'P', 'F', '1'}).Short("TFaxCoverLabel").Short("B").End().Raw({0});
    cases.push_back({"wrong signature", b.Data});
  }
  {
    std::string d = good().Begin("TFaxCoverLabel", "B", 0, 0, 30, 20).Data;
    // A second label's header cut three bytes short, so the stream ends in the middle of a
    // property.
    cases.push_back({"truncated", d.substr(0, d.size() - 3)});
  }
  {
    TBytes b = good();
    // Left is given a string value.
    b.Sig().Short("TFaxCoverLabel").Short("B").Short("Left").Raw({6, 1, 'x'}).End().Raw({0});
    cases.push_back({"bad value type", b.Data});
  }
  cases.push_back(
      {"unknown property",
       good().Sig().Short("TFaxCoverLabel").Short("B").Int("Colour", 1).End().Raw({0}).Data});
  cases.push_back({"width out of range",
                   good().Begin("TFaxCoverLabel", "B", 0, 0, 40000, 1).End().Raw({0}).Data});
  cases.push_back(
      {"font height positive",
       good().Sig().Short("TFaxCoverLabel").Short("B").Int("Font.Height", 12).End().Raw({0}).Data});
  cases.push_back(
      {"pen too wide",
       good().Sig().Short("TFaxCoverLine").Short("B").Int("Pen.Width", 101).End().Raw({0}).Data});
  cases.push_back({"unknown style", good()
                                        .Sig()
                                        .Short("TFaxCoverLabel")
                                        .Short("B")
                                        .Set("Font.Style", {"fsShadow"})
                                        .End()
                                        .Raw({0})
                                        .Data});
  cases.push_back({"unknown shape", good()
                                        .Sig()
                                        .Short("TFaxCoverShapes")
                                        .Short("B")
                                        .Ident("Shape", "stStar")
                                        .End()
                                        .Raw({0})
                                        .Data});
  // Each case throws, yet the first label stays as the only object with its caption, since the
  // faulty object is never added.
  for (const TCase &c : cases) {
    TFaxCoverPanel panel;
    EXPECT_THROW(TKLabelObjectFiler().ReadList(panel, Span(c.Bytes)), EFilerError) << c.What;
    ASSERT_GE(panel.ObjectCount(), 1) << c.What;
    auto *first = dynamic_cast<TFaxCoverLabel *>(panel.Object(0));
    ASSERT_NE(first, nullptr) << c.What;
    EXPECT_EQ(first->Caption(), "kept") << c.What;
    EXPECT_EQ(panel.ObjectCount(), 1) << c.What;
    // Even the objects before the error are loaded (their menus exist).
    EXPECT_NE(first->MenuItem("Text"), nullptr) << c.What;
  }
}

TEST(DesignFile, EventHandlersBindNothingAndTextReadsEitherWay) {
  TBytes file;
  // OnClick names a handler and OnDblClick has the lone value byte 13; the read still succeeds,
  // and OnClick is not written back.
  file.Raw({1}).Begin("TFaxCoverLabel", "A", 0, 0, 30, 20).Ident("OnClick", "Delete1Click");
  file.Short("OnDblClick").Raw({13});
  // The same caption in a single-byte encoding here and in UTF-8 in the second label; both read as
  // the same UTF-8 text.
  file.Str("Caption", "Caf\xE9").End();
  file.Begin("TFaxCoverLabel", "B", 0, 0, 30, 20).Str("Caption", "Caf\xC3\xA9").End().Raw({0});
  TFaxCoverPanel panel;
  TKLabelObjectFiler().ReadList(panel, Span(file.Data));
  ASSERT_EQ(panel.ObjectCount(), 2);
  EXPECT_EQ(static_cast<TFaxCoverLabel *>(panel.Object(0))->Caption(), "Caf\xC3\xA9");
  EXPECT_EQ(static_cast<TFaxCoverLabel *>(panel.Object(1))->Caption(), "Caf\xC3\xA9");
  // Written back as UTF-8, the handler gone.
  const std::string out = Saved(panel);
  EXPECT_EQ(out.find("OnClick"), std::string::npos);
  EXPECT_NE(out.find("Caf\xC3\xA9"), std::string::npos);
}

// A label whose font has an empty name keeps it through save and reopen.
TEST(DesignFile, AnEmptyFontNameComesBackEmpty) {
  TBytes file;
  file.Raw({1}).Begin("TFaxCoverLabel", "A", 0, 0, 142, 33).Str("Caption", "Text");
  // Font.Name is written explicitly as an empty string, alongside the other font properties.
  file.Int("Font.Color", 0).Int("Font.Height", -13).Str("Font.Name", "").Set("Font.Style", {});
  file.End().Raw({0});
  TFaxCoverPanel panel;
  TKLabelObjectFiler().ReadList(panel, Span(file.Data));
  ASSERT_EQ(panel.ObjectCount(), 1);
  EXPECT_EQ(static_cast<TFaxCoverLabel *>(panel.Object(0))->Font.Name, "");
  const std::string path = Scratch("noname.fcs");
  TKLabelObjectFiler::SaveToFile(panel, path);
  TFaxCoverPanel again;
  TKLabelObjectFiler().LoadFromFile(again, path);
  ASSERT_EQ(again.ObjectCount(), 1);
  // Saving keeps the name empty rather than falling back to Arial, and repeated saves give
  // identical bytes.
  EXPECT_EQ(static_cast<TFaxCoverLabel *>(again.Object(0))->Font.Name, "") << "not the default";
  EXPECT_EQ(Saved(again), Saved(panel)) << "the same bytes each time";
}

// Every kind with every property away from its default.
std::string FullDesign() {
  TBytes f;
  // The header is spelled out by hand because it writes properties Begin does not: Tag, Cursor,
  // Hint and true locked flags.
  f.Raw({1}).Sig().Short("TFaxCoverLabel").Short("Component0").Int("Tag", 7);
  f.Int("Left", 10).Int("Top", 20).Int("Width", 142).Int("Height", 33).Int("Cursor", -21);
  f.Str("Hint", "a hint").Bool("Locked", true).Bool("Unselectable", true);
  f.Str("Caption", "Gr\xC3\xBC\xC3\x9F"
                   "e \xE2\x82\xAC")
      .Int("Font.Color", 0xFFFFFF);
  f.Int("Font.Height", -14).Str("Font.Name", "Times New Roman").Ident("Font.Pitch", "fpFixed");
  // All four styles are set; the next test shows the render record carries only bold, italic and
  // underline.
  f.Set("Font.Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}).End();
  f.Begin("TFaxCoverSymbol", "Component1", 40, 50, 35, 35).Str("Caption", "J");
  f.Font(-32, "WingDings").End();
  f.Begin("TFaxCoverShapes", "Component2", 60, 70, 200, 100)
      .Ident("ShapeFilltype", "sftFilledWhite");
  f.Int("Pen.Color", 0x123456).Ident("Pen.Mode", "pmXor").Ident("Pen.Style", "psDot");
  f.Int("Pen.Width", 4).Int("RoundPerc", 60).Ident("Shape", "stRoundSquare").End();
  f.Begin("TFaxCoverLine", "Component3", 0, 500, 768, 3).Ident("LineStyle", "stVertical");
  f.Int("Pen.Width", 2).End();
  f.Begin("TFaxCoverImportance", "Component4", 5, 600, 700, 20).Str("Caption", kImportanceCaption);
  f.Font(-11).End();
  f.Begin("TFaxCoverField", "Component5", 5, 700, 300, 40).Str("Caption", "[Recipient Fax]");
  f.Font().Ident("CoverFieldType", "cfRecipientFax").End();
  f.Begin("TFaxCoverMessage", "Component6", 5, 800, 700, 150).Str("Caption", "[Fax Message]");
  f.Font(-16, "Courier New").End();
  f.Raw({0});
  return f.Data;
}

TEST(DesignFile, FullDesignRoundTripsByteForByte) {
  const std::string bytes = FullDesign();
  TFaxCoverPanel panel;
  TKLabelObjectFiler().ReadList(panel, Span(bytes));
  ASSERT_EQ(panel.ObjectCount(), 7);
  // Reading and then writing reproduces every byte, including property order and the non-ASCII
  // caption text.
  EXPECT_EQ(Saved(panel), bytes);
  auto *label = static_cast<TFaxCoverLabel *>(panel.Object(0));
  EXPECT_EQ(label->Font.Height, -14);
  // Font.Size comes from the height: -14 gives 11. Every height and size pair in these tests fits
  // round(-height × 72 / 96): 14 → 10.5 → 11, 32 → 24, 11 → 8.25 → 8, 13 → 9.75 → 10, and 16 → 12.
  EXPECT_EQ(label->Font.Size(), 11);
  // Through a file as well.
  const std::string path = Scratch("full.fcs");
  TKLabelObjectFiler::SaveToFile(panel, path);
  TFaxCoverPanel again;
  TKLabelObjectFiler().LoadFromFile(again, path);
  EXPECT_EQ(Saved(again), bytes);
}

TEST(DesignFile, RenderRecordsFollowTheClassOrder) {
  TFaxCoverPanel panel;
  const std::string bytes = FullDesign();
  TKLabelObjectFiler().ReadList(panel, Span(bytes));
  // One expected record per object, in the order FullDesign lists them.
  std::vector<TCoverTemplateRecord> want(7);
  auto text = [](TCoverTemplateRecord &r, int kind, int l, int t, int w, int h, std::string cap,
                 std::string font, int size) {
    r.Kind = kind, r.Left = l, r.Top = t, r.Width = w, r.Height = h;
    r.Caption = std::move(cap), r.FontName = std::move(font), r.FontSize = size;
  };
  // Only the label and the symbol keep their captions; the importance, field and message records
  // have empty ones.
  text(want[0], cokLabel, 10, 20, 142, 33,
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "Times New Roman", 11);
  // Only three style flags are set, since the record has no field for strikeout.
  want[0].Bold = want[0].Italic = want[0].Underline = true;
  text(want[1], cokSymbol, 40, 50, 35, 35, "J", "WingDings", 24);
  want[2].Kind = cokShape, want[2].Left = 60, want[2].Top = 70, want[2].Width = 200,
  want[2].Height = 100;
  // Shape records carry the shape in P1, the fill in P2, the pen width in P3 and the rounding
  // percentage in P5.
  want[2].P1 = stRoundSquare, want[2].P2 = sftFilledWhite, want[2].P3 = 4, want[2].P5 = 60;
  want[3].Kind = cokLine, want[3].Left = 0, want[3].Top = 500, want[3].Width = 768,
  want[3].Height = 3;
  // Line records carry the pen width in P3 and the line style in P4; the field record keeps its
  // field type in P6.
  want[3].P3 = 2, want[3].P4 = stVertical;
  text(want[4], cokImportance, 5, 600, 700, 20, "", "Arial", 8);
  text(want[5], cokField, 5, 700, 300, 40, "", "Arial", 10);
  want[5].P6 = cfRecipientFax;
  text(want[6], cokMessage, 5, 800, 700, 150, "", "Courier New", 12);
  // Compared as template bytes, so every field of every record counts.
  EXPECT_EQ(CoverTemplateBytes(CoverTemplateRecords(panel)), CoverTemplateBytes(want));
  // Records come in z-order: bring the label to the front.
  panel.BringToFront(panel.Object(0));
  auto records = CoverTemplateRecords(panel);
  std::vector<int> kinds;
  for (const auto &r : records)
    kinds.push_back(r.Kind);
  // The label moves from first to last, giving kinds 1 to 6 then 0: records follow the panel's
  // back-to-front order, and cokLabel is 0.
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 4, 5, 6, 0}));
  const std::string fct = Scratch("full.fct");
  WriteCoverTemplate(panel, fct);
  // WriteCoverTemplate on the panel writes the same bytes as the records derived from it.
  EXPECT_EQ(Slurp(fct), CoverTemplateBytes(records));
}

} // namespace
