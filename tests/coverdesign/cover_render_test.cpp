// The renderer on a recording canvas: each record kind, pens and messages, a
// bad value, template lookup in any case, crafted values, and font sizes.
#include "coverdesign/cover_render.h"
#include "tests/common/test_dirs.h"
#include "tests/coverdesign/support/cover_fixtures.h"
#include "tests/coverdesign/support/recording_canvas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace coverdesign;
using covertest::StoredBytes;
using covertest::StoredLabel;
using covertest::StoredRecord;
using Lines = std::vector<std::string>;

// Field i holds "value" + i, so a drawn "value4" shows which field a record picked.
TCoverValues Values() {
  TCoverValues v;
  for (int i = 0; i < kCoverFieldCount; ++i)
    v.Field(i) = "value" + std::to_string(i);
  return v;
}

// Only the Drawn lines come back; calls such as pen changes are in Calls, which the tests that
// need them read directly.
std::vector<std::string> Render(const std::string &bytes, const TCoverValues &values, int scale = 1,
                                int ppi = kDesignPpi, const std::string &message = "") {
  std::string path = covertest::ScratchFile("t.FCT", bytes);
  covertest::TRecordingCanvas canvas;
  RenderCoverTemplate(canvas, path, values, message, scale, ppi);
  return canvas.Drawn;
}

// Stored x 20 is drawn at 118 on the page (offset 98), so the expected x is 118 plus the prefix
// length times the canvas's fixed character width.
std::string X(const std::string &prefix) {
  return std::to_string(118 + int(prefix.size()) * covertest::TRecordingCanvas::kCharWidth);
}

// Expected positions follow stored value / scale + 98 / scale: at scale 2, (20, 40) gives 10 + 49
// = 59 and 20 + 49 = 69. The third and fourth values are width and height: 20 + 200 + 98 = 318.
// The last case has x = -3, which gives -1 + 49 = 48 because division goes toward zero; flooring
// would give 47. A field's P6 of 260 keeps its low byte, 4, and draws value4. A P2 of 7 leaves the
// brush as the previous shape set it, and a P4 of 4 draws nothing, so five line records give four
// lines.
TEST(RenderCoverTemplate, DrawsEachRecordByItsKind) {
  const auto label = StoredLabel(20, 40, 284, 66, "Text");
  const auto importance = StoredRecord(cokImportance, 20, 40, 284, 66, {});
  const auto roundRect = StoredRecord(cokShape, 20, 40, 200, 80, {stRoundRect, 1, 2, -1, 25});
  const auto field = [](int p6) {
    return StoredRecord(cokField, 20, 40, 284, 66, {-1, -1, -1, -1, -1, p6});
  };
  const auto shape = [](int p1, int p2) {
    return StoredRecord(cokShape, 20, 40, 200, 80, {p1, p2, 2, -1, 25});
  };
  TCoverValues replyOnly = Values();
  replyOnly.PleaseReply = true;
  const std::string caption = kImportanceCaption;
  // The prefix ends with the "[", so the X lands just after it, inside the brackets.
  const std::string replyPrefix = caption.substr(0, caption.find("[  ]Please Reply") + 1);

  struct Case {
    const char *name;
    std::vector<TStoredCoverRecord> records;
    TCoverValues values;
    int scale, ppi;
    Lines drawn;
  } cases[] = {
      {"label on the fax page", {label}, Values(), 1, 96, {"text 118 138 Text @27"}},
      {"label in the preview", {label}, Values(), 2, 96, {"text 59 69 Text @13"}},
      {"size stored at 120 ppi",
       {StoredLabel(20, 40, 284, 66, "Text", 25)},
       Values(),
       1,
       96,
       {"text 118 138 Text @33"}},
      {"size read at 120 ppi",
       {StoredLabel(20, 40, 284, 66, "Text", 25)},
       Values(),
       1,
       120,
       {"text 118 138 Text @27"}},
      {"importance without flags", {importance}, Values(), 1, 96, {}},
      {"importance, Please Reply",
       {importance},
       replyOnly,
       1,
       96,
       {"text 118 138 " + caption + " @27", "text " + X(replyPrefix) + " 138 X @27"}},
      {"field 4", {field(4)}, Values(), 1, 96, {"text 118 138 value4 @27"}},
      {"field -1 keeps its empty caption", {field(-1)}, Values(), 1, 96, {"text 118 138  @27"}},
      {"field 260 by its low byte", {field(260)}, Values(), 1, 96, {"text 118 138 value4 @27"}},
      {"rounded rectangle on the page",
       {roundRect},
       Values(),
       1,
       96,
       {"round 118 138 318 218 50 50 white"}},
      {"rounded rectangle in the preview",
       {roundRect},
       Values(),
       2,
       96,
       {"round 59 69 159 109 25 25 white"}},
      {"shapes by P1",
       {shape(0, 0), shape(5, 2), shape(9, 1)},
       Values(),
       1,
       96,
       {"rect 118 138 318 218 clear", "ellipse 118 138 318 218 black"}},
      {"another P2 keeps the brush",
       {shape(0, 2), shape(1, 7)},
       Values(),
       1,
       96,
       {"rect 118 138 318 218 black", "rect 118 138 318 218 black"}},
      {"text clears the brush",
       {shape(0, 2), label, shape(1, 7)},
       Values(),
       1,
       96,
       {"rect 118 138 318 218 black", "text 118 138 Text @27", "rect 118 138 318 218 clear"}},
      {"lines by P4",
       {StoredRecord(cokLine, 20, 40, 200, 80, {-1, -1, 2, 0}),
        StoredRecord(cokLine, 20, 40, 200, 80, {-1, -1, 2, 1}),
        StoredRecord(cokLine, 20, 40, 200, 80, {-1, -1, 2, 2}),
        StoredRecord(cokLine, 20, 40, 200, 80, {-1, -1, 2, 3}),
        StoredRecord(cokLine, 20, 40, 200, 80, {-1, -1, 2, 4})},
       Values(),
       1,
       96,
       {"line 118 138 318 138", "line 118 138 118 218", "line 118 218 318 138",
        "line 118 138 318 218"}},
      {"kind 9 is skipped",
       {StoredRecord(9, 0, 0, 10, 10, {}), label},
       Values(),
       1,
       96,
       {"text 118 138 Text @27"}},
      {"division toward zero",
       {StoredLabel(-3, 3, 284, 66, "T")},
       Values(),
       2,
       96,
       {"text 48 50 T @13"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE labels a failure with the case name.
    EXPECT_EQ(Render(StoredBytes(c.records), c.values, c.scale, c.ppi), c.drawn);
  }
}

// A stored pen width of 4 becomes 2 at scale 2, and the message is passed on to the wrapped text
// unchanged, with its "&" and its CRLF kept.
TEST(RenderCoverTemplate, PenWidthsAndMessages) {
  std::string bytes = StoredBytes({StoredRecord(cokShape, 20, 40, 200, 80, {0, 0, 4}),
                                   StoredRecord(cokMessage, 20, 40, 200, 80, {})});
  covertest::TRecordingCanvas canvas;
  RenderCoverTemplate(canvas, covertest::ScratchFile("m.FCT", bytes), Values(),
                      "one & two\r\nthree", 2);
  EXPECT_THAT(canvas.Calls, testing::Contains("pen 2"));
  EXPECT_EQ(canvas.Drawn.back(), "wrap 59 69 159 109 one & two\r\nthree");
}

// A record cut short draws nothing, and the records before it still draw.
TEST(RenderCoverTemplate, StopsAtTheFirstBadValue) {
  const auto a = StoredLabel(0, 0, 10, 10, "A"), b = StoredLabel(0, 0, 10, 10, "B");
  std::string two = StoredBytes({a, b});
  std::string badEnd = StoredBytes({a}) + StoredBytes({b});
  // Once B is rejected, reading stops, so the third record, A, after it is not drawn either.
  badEnd[badEnd.size() - 1] = 5; // B's end byte
  badEnd += StoredBytes({a});
  struct Case {
    const char *name;
    std::string bytes;
    Lines drawn;
  } cases[] = {
      {"cut mid-record",
       two + StoredBytes({a}).substr(0, 20),
       {"text 98 98 A @27", "text 98 98 B @27"}},
      {"wrong end byte drops its record", badEnd, {"text 98 98 A @27"}},
      {"empty file", "", {}},
      {"Windows-1252 caption",
       StoredBytes({StoredLabel(0, 0, 10, 10, "Caf\xE9")}),
       {"text 98 98 Caf\xC3\xA9 @27"}},
  };
  // The Windows-1252 é byte 0xE9 must arrive at the canvas as the UTF-8 bytes C3 A9.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.bytes, Values()), c.drawn);
  }
  covertest::TRecordingCanvas canvas;
  // A missing file and an empty path must both leave the canvas untouched, not even a pen change.
  RenderCoverTemplate(canvas, "/nonexistent/t.FCT", Values(), "", 1);
  RenderCoverTemplate(canvas, "", Values(), "", 1);
  EXPECT_TRUE(canvas.Calls.empty());
}

TEST(RenderCoverTemplate, FindsTheTemplateInAnyLetterCase) {
  covertest::ScratchFile("QV0001.FCT", StoredBytes({StoredLabel(0, 0, 10, 10, "A")}));
  covertest::TRecordingCanvas canvas;
  // The file is stored in upper case and asked for in lower case.
  RenderCoverTemplate(canvas, qvtest::ScratchDir() + "qv0001.fct", Values(), "", 1);
  EXPECT_EQ(canvas.Drawn, Lines{"text 98 98 A @27"});
}

// Positions are clamped to the 16-bit range before the 98 offset is added: INT32_MAX gives 32767 +
// 98 = 32865, and INT32_MIN gives -32768 + 98 = -32669. Font sizes are held between 1 and 2000,
// pen widths at 200, and a line's right end at 32865.
TEST(RenderCoverTemplate, ClampsCraftedValues) {
  auto far = StoredLabel(INT32_MAX, INT32_MIN, 10, 10, "A", INT32_MAX);
  auto tiny = StoredLabel(0, 0, 10, 10, "B", INT32_MIN);
  auto pen = StoredRecord(cokLine, 0, 0, INT32_MAX, 10, {-1, -1, 1 << 30, 0});
  covertest::TRecordingCanvas canvas;
  RenderCoverTemplate(canvas, covertest::ScratchFile("c.FCT", StoredBytes({far, tiny, pen})),
                      Values(), "", 1);
  EXPECT_EQ(canvas.Drawn,
            (Lines{"text 32865 -32669 A @2000", "text 98 98 B @1", "line 98 98 32865 98"}));
  EXPECT_THAT(canvas.Calls, testing::Contains("pen 200"));
}

// The rows follow points times 4/3 rounded: 20 gives 26.67 and so 27, and -10 mirrors 10 as -13.
TEST(FontPixelSize, RoundsHalfAwayFromZero) {
  struct Row {
    int points, pixels;
  } rows[] = {{10, 13}, {20, 27}, {24, 32}, {9, 12}, {-10, -13}, {0, 0}, {3, 4}};
  for (const Row &r : rows)
    EXPECT_EQ(FontPixelSize(r.points), r.pixels) << r.points;
}

} // namespace
