// The self-painted button's pixels: grey glyphs, embossed captions, hover and
// press shifts, wrapped captions, and the mouse while disabled.
#include "coverdesign/ui/dovin_button.h"
#include "tests/coverdesign/designer/support/designer_fixtures.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

using namespace coverdesign;

namespace {

// Each colour is distinct, so Find can tell the face, the embossing colours, the glyph's key, the
// glyph and the caption apart exactly.
const QColor kFace(200, 200, 200);
const QColor kLight(0, 255, 0);
const QColor kDark(0, 0, 255);
const QColor kKey(255, 0, 255);
const QColor kGlyph(255, 0, 0);
const QColor kText(10, 20, 30);

// Pixels of one colour: their bounding box and count.
struct Spot {
  QRect box;
  int count = 0;
};

// Scans every pixel. The box is the union of the matching 1 x 1 rects; QRect's union with an empty
// rect gives the other rect, so no match leaves an empty box and a count of 0.
Spot Find(const QImage &image, const QColor &colour) {
  Spot s;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == colour.rgb()) {
        s.box |= QRect(x, y, 1, 1);
        ++s.count;
      }
  return s;
}

class DovinButtonTest : public qvtest::DesignerTest {
protected:
  // The palette is set before the font and caption, so the paintings below use these colours. The
  // glyph is 8 x 8 in the key colour with a 4 x 4 red square at 2..5 in each direction.
  DovinButtonTest() {
    QPalette p = button_.palette();
    p.setColor(QPalette::Window, kFace);
    p.setColor(QPalette::Light, kLight);
    p.setColor(QPalette::Dark, kDark);
    button_.setPalette(p);
    QFont f("Arial");
    f.setPixelSize(11);
    // Whole pixels, so colours can be looked for exactly.
    f.setStyleStrategy(QFont::NoAntialias);
    button_.SetFont(f);
    button_.SetFontColor(kText);
    button_.resize(120, 30);
    button_.SetHighlightStyle(dvhNone);
    QImage glyph(8, 8, QImage::Format_RGB32);
    glyph.fill(kKey);
    for (int y = 2; y < 6; ++y)
      for (int x = 2; x < 6; ++x)
        glyph.setPixelColor(x, y, kGlyph);
    button_.SetBitmapOn(glyph);
    button_.SetCaption("Ok");
  }

  // The grab is converted to RGB32 so that pixel() returns opaque values that can be compared with
  // QColor::rgb().
  QImage Shot() { return button_.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Enter needs a QEnterEvent and Leave a plain QEvent. Every other type becomes a QMouseEvent: on
  // a release the buttons-held state is NoButton, and for other types it is the button itself.
  void Send(QEvent::Type type, QPoint at = {5, 5}, Qt::MouseButton b = Qt::LeftButton) {
    if (type == QEvent::Enter) {
      QEnterEvent e(at, at, at);
      QApplication::sendEvent(&button_, &e);
    } else if (type == QEvent::Leave) {
      QEvent e(QEvent::Leave);
      QApplication::sendEvent(&button_, &e);
    } else {
      QMouseEvent e(type, at, button_.mapToGlobal(at), b,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : b, Qt::NoModifier);
      QApplication::sendEvent(&button_, &e);
    }
  }

  TDovinButton button_;
};

// The cases mark the thresholds on r + g + b. 206 or more turns white (206,0,0 and 100+100+6), 128
// to 205 turns the Light colour, 69 to 127 (23*3 = 69) turns Dark, and 68 or less turns black.
TEST_F(DovinButtonTest, DisabledGlyphGreysBySumOfTheColours) {
  struct Case {
    QColor in, out;
  } cases[] = {
      {QColor(206, 0, 0), Qt::white}, {QColor(100, 100, 6), Qt::white}, {QColor(205, 0, 0), kLight},
      {QColor(128, 0, 0), kLight},    {QColor(127, 0, 0), kDark},       {QColor(23, 23, 23), kDark},
      {QColor(68, 0, 0), Qt::black},  {QColor(0, 0, 0), Qt::black},
  };
  // Pixel 0 holds kKey, the key colour the fixture's glyph also uses, and the cases follow it from
  // pixel 1.
  QImage source(int(std::size(cases)) + 1, 1, QImage::Format_RGB32);
  source.setPixelColor(0, 0, kKey);
  for (int i = 0; i < int(std::size(cases)); ++i)
    source.setPixelColor(i + 1, 0, cases[i].in);
  QImage grey;
  button_.MakeDisabledGlyph(grey, source);
  EXPECT_EQ(grey.pixelColor(0, 0), kKey) << "the key colour is kept";
  for (int i = 0; i < int(std::size(cases)); ++i)
    EXPECT_EQ(grey.pixelColor(i + 1, 0), cases[i].out)
        << "sum of " << cases[i].in.red() << "," << cases[i].in.green() << ","
        << cases[i].in.blue();
  // The fixture's red square has the sum 255, so its centre at (3, 3) is white in the glyph made
  // by SetBitmapOn.
  EXPECT_EQ(button_.GeneratedDisabledGlyph().pixelColor(3, 3), Qt::white)
      << "made when BitmapOn was set";
}

TEST_F(DovinButtonTest, NotShowingPaintsOnlyTheBackground) {
  button_.SetShowing(false);
  const QImage shot = Shot();
  // Every pixel must be the face colour: no glyph, caption or edge is drawn.
  EXPECT_EQ(Find(shot, kFace).count, shot.width() * shot.height());
}

TEST_F(DovinButtonTest, DisabledShowsTheGreyGlyphAndAnEmbossedCaption) {
  const Spot restGlyph = Find(Shot(), kGlyph);
  button_.SetEnabled(false);
  const QImage shot = Shot();
  EXPECT_EQ(Find(shot, kGlyph).count, 0);
  EXPECT_EQ(Find(shot, kText).count, 0);
  // White stands in for the glyph in the disabled picture, and its box must match the enabled
  // glyph's exactly.
  const Spot grey = Find(shot, Qt::white);
  EXPECT_EQ(grey.box, restGlyph.box) << "red (sum 255) turns white in place";
  const Spot light = Find(shot, kLight);
  const Spot dark = Find(shot, kDark);
  ASSERT_GT(light.count, 0);
  ASSERT_GT(dark.count, 0);
  // The caption is drawn twice, in Light and in Dark, with Light offset one pixel right and one
  // pixel down.
  EXPECT_EQ(light.box.right(), dark.box.right() + 1) << "highlight one pixel right of the shadow";
  EXPECT_EQ(light.box.bottom(), dark.box.bottom() + 1);

  QImage own(8, 8, QImage::Format_RGB32);
  own.fill(kKey);
  own.setPixelColor(4, 4, QColor(1, 2, 3));
  button_.SetBitmapDisabled(own);
  // An explicitly set disabled glyph is drawn instead of the generated one.
  EXPECT_EQ(Find(Shot(), QColor(1, 2, 3)).count, 1) << "a given disabled glyph wins";
}

TEST_F(DovinButtonTest, HoverShiftsUpLeftAndPressingReturnsToRest) {
  const QImage rest = Shot();
  Send(QEvent::Enter);
  ASSERT_TRUE(button_.MouseInside());
  const QImage hover = Shot();
  Send(QEvent::MouseButtonPress);
  ASSERT_TRUE(button_.Pressed());
  EXPECT_EQ(button_.PressOffset(), 1);
  const QImage pressed = Shot();
  for (const QColor &c : {kGlyph, kText}) {
    // Hovering moves the glyph and the caption one pixel up and left. Pressing adds the press
    // offset of 1, which puts them back where they were at rest.
    EXPECT_EQ(Find(hover, c).box, Find(rest, c).box.translated(-1, -1));
    EXPECT_EQ(Find(pressed, c).box, Find(rest, c).box);
  }
  EXPECT_EQ(Find(rest, kKey).count, 0) << "the glyph's key colour is transparent";
}

// At 110 wide, with the caption starting at x 5 and a corner size of 10, the long caption must
// wrap onto several lines.
TEST_F(DovinButtonTest, WideCaptionsWrapAndCentreVertically) {
  button_.resize(110, 44);
  button_.SetCaptionX(5);
  button_.SetRoundedCornerSize(10);
  button_.SetCaption("See also: Frequently Asked Questions");
  const QRect wrapped = Find(Shot(), kText).box;
  const int lineHeight = QFontMetrics(button_.Font()).height();
  EXPECT_GT(wrapped.height(), lineHeight) << "more than one line";
  EXPECT_LE(wrapped.right(), 110 - 5) << "stops short of the corner";
  // Compares the top margin with the bottom margin inside the 44-pixel height; the two may differ
  // by at most 4 pixels.
  EXPECT_NEAR(wrapped.top() - 1, 44 - 1 - wrapped.bottom(), 4) << "centred";

  button_.SetCaption("Close");
  const QRect single = Find(Shot(), kText).box;
  // Inked pixels are shorter than the font's line height, which includes ascent and descent, so
  // one line of text stays under it.
  EXPECT_LT(single.height(), lineHeight);
  EXPECT_NEAR(single.center().y(), 44 / 2, 3);
}

TEST_F(DovinButtonTest, TheMouseCountsOnlyWhileEnabled) {
  std::vector<std::string> events;
  button_.OnMouseEnter = [&] { events.push_back("enter"); };
  button_.OnMouseLeave = [&] { events.push_back("leave"); };
  button_.OnMouseDown = [&](QMouseEvent *) { events.push_back("down"); };
  button_.OnMouseUp = [&](QMouseEvent *) { events.push_back("up"); };
  button_.OnMouseMove = [&](QMouseEvent *) { events.push_back("move"); };
  button_.OnClick = [&] { events.push_back("click"); };

  // While disabled, only the move callback fires, and the mouse-inside and pressed states stay
  // false.
  button_.SetEnabled(false);
  for (QEvent::Type t : {QEvent::Enter, QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                         QEvent::MouseMove, QEvent::Leave})
    Send(t);
  EXPECT_EQ(events, std::vector<std::string>({"move"}));
  EXPECT_FALSE(button_.MouseInside());
  EXPECT_FALSE(button_.Pressed());

  events.clear();
  button_.SetEnabled(true);
  // Once enabled, a move inside the button sets MouseInside without a separate Enter event.
  Send(QEvent::MouseMove);
  EXPECT_TRUE(button_.MouseInside()) << "a move inside counts as entering";
  // A right-button press and release fire down and up but no click. The following left press,
  // leave, enter and release show that leaving drops the press offset to 0 and coming back
  // restores it, and only that left release clicks.
  Send(QEvent::MouseButtonPress, {5, 5}, Qt::RightButton);
  Send(QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton);
  Send(QEvent::MouseButtonPress);
  Send(QEvent::Leave);
  EXPECT_EQ(button_.PressOffset(), 0);
  Send(QEvent::Enter);
  EXPECT_EQ(button_.PressOffset(), 1) << "back over the button while still pressed";
  Send(QEvent::MouseButtonRelease);
  EXPECT_EQ(events, std::vector<std::string>(
                        {"move", "down", "up", "down", "leave", "enter", "up", "click"}));
  // Disabling clears MouseInside.
  button_.SetEnabled(false);
  EXPECT_FALSE(button_.MouseInside());
}

} // namespace
