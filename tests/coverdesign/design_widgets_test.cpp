// The surface widget and the object dialogs offscreen: painted pixels,
// mouse events through Qt, menus and the dialogs' controls and help.
#include "coverdesign/qt/design_surface_widget.h"
#include "coverdesign/qt/object_dialogs.h"
#include "platform/desktop_services.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "tests/common/screenshot.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace coverdesign;

// Works like the surface fixture's Add, with bounds in left-top-right-bottom form and negative
// sizes keeping the defaults. Posted and deferred work is not run here.
template <class T> T *Add(TDesignSurfaceWidget &w, int l, int t, int width = -1, int height = -1) {
  auto obj = std::make_unique<T>();
  T *raw = obj.get();
  raw->Loaded();
  w.Panel().Insert(std::move(obj));
  w.Panel().AddNewObject(raw, {l, t, l + (width < 0 ? raw->Width() : width),
                               t + (height < 0 ? raw->Height() : height)});
  return raw;
}

class Widgets : public ::testing::Test {
protected:
  void SetUp() override { previous_ = platform::SetTickSource(&clock_); }
  // The modal hook and the font chooser are global, so they are reset after each test and scripted
  // dialogs do not carry over into the next one.
  void TearDown() override {
    platform::SetModalRunHook({});
    SetFontChooser({});
    platform::SetTickSource(previous_);
  }
  platform::TFakeTickSource clock_;
  platform::TTickSource *previous_ = nullptr;
};

TEST_F(Widgets, SelectionMarksOneAgainstSeveral) {
  TDesignSurfaceWidget w;
  auto *a = Add<TFaxCoverShapes>(w, 100, 100, 40, 30);
  auto *b = Add<TFaxCoverShapes>(w, 300, 100, 40, 30);
  w.Panel().Overlay().AddToSelection(a);
  QImage one = w.Compose();
  // Corner at (98, 98), edge middle at x = 98 + 22 = 120: all black.
  const QRgb black = qRgb(0, 0, 0), grey = qRgb(0x80, 0x80, 0x80);
  EXPECT_EQ(one.pixel(98, 98), black);
  EXPECT_EQ(one.pixel(118, 98), black);
  EXPECT_EQ(one.pixel(98, 113), black);
  w.Panel().Overlay().AddToSelection(b);
  QImage two = w.Compose();
  // With two objects selected the marks are grey, including (337, 127). b's overlay starts at
  // (298, 98), so that point is (39, 29) into its 45 × 35 frame, inside the bottom-right corner
  // mark.
  EXPECT_EQ(two.pixel(98, 98), grey);
  EXPECT_EQ(two.pixel(337, 127), grey);
  // Edge squares only with one object selected.
  EXPECT_NE(two.pixel(118, 98), grey);
  EXPECT_NE(two.pixel(118, 98), black);
}

TEST_F(Widgets, GridDotsAreAndedOntoThePage) {
  TDesignSurfaceWidget w;
  w.Panel().ShowGrid = true;
  w.Panel().Shape = lsRectangle;
  const QRgb green = qRgb(0, 0x80, 0), white = qRgb(255, 255, 255);
  // The default grid puts dots every 4 pixels starting at 2: there are dots at 2 and 6 and none at
  // 4.
  QImage four = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(four.pixel(2, 2), green);
  EXPECT_EQ(four.pixel(6, 6), green);
  EXPECT_EQ(four.pixel(4, 4), white);
  // The 8-pixel grid has dots at 2 and 10 and none at 6.
  w.Panel().SetGridSize(gs8x8);
  QImage eight = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(eight.pixel(2, 2), green);
  EXPECT_EQ(eight.pixel(6, 6), white);
  EXPECT_EQ(eight.pixel(10, 10), green);
  // A black picture pixel under a dot stays black.
  QImage picture(10, 10, QImage::Format_RGB32);
  picture.fill(Qt::black);
  w.Picture = picture;
  QImage dark = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(dark.pixel(10, 10), qRgb(0, 0, 0));
}

TEST_F(Widgets, MouseDragThroughQtMovesAnObject) {
  TDesignSurfaceWidget w;
  auto *s = Add<TFaxCoverShapes>(w, 100, 100, 40, 30);
  w.show();
  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(110, 110));
  ASSERT_EQ(w.Panel().Overlay().SelectedCount(), 1);
  // Qt drops a move to where the pointer already is (as after an earlier run
  // of this test in the same process): come from elsewhere.
  QTest::mouseMove(&w, QPoint(5, 5));
  QTest::mouseMove(&w, QPoint(115, 112));
  // Hovering inside the selected overlay shows Qt's open hand, the grab cursor.
  EXPECT_EQ(w.cursor().shape(), Qt::OpenHandCursor);
  clock_.AdvanceMs(500);
  // The 500 ms gap keeps this press apart from the earlier click.
  QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(110, 110));
  clock_.AdvanceMs(200);
  // The move is sent directly with the left button held, so the widget sees a drag 20 across and
  // 15 down from the press.
  QMouseEvent move(QEvent::MouseMove, QPointF(130, 125), QPointF(w.mapToGlobal(QPoint(130, 125))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &move);
  QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(130, 125));
  // Released 200 ms after the press, the object moves by the pointer's travel: 100 + 20 and 100 +
  // 15.
  EXPECT_EQ(s->Left(), 120);
  EXPECT_EQ(s->Top(), 115);
  // Keys: Left moves one pixel once released.
  QTest::keyPress(&w, Qt::Key_Left);
  QTest::keyRelease(&w, Qt::Key_Left);
  EXPECT_EQ(s->Left(), 119);
}

TEST_F(Widgets, ADamagedClipboardShowsAnErrorAndKeepsTheDesign) {
  TDesignSurfaceWidget w;
  Add<TFaxCoverShapes>(w, 10, 10);
  {
    // The clipboard file is written so that it stops part way through an object.
    std::ofstream(w.Panel().ClipboardFile, std::ios::binary) << "\x01TPF0\x0F"
                                                                "TFaxCoverShapes";
  }
  platform::TScriptedMessageService messages;
  platform::TMessageServiceScope scope(messages);
  w.show();
  // The paste reports the read error through the message service and adds nothing.
  QTest::keyClick(&w, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(messages.Records.size(), 1u);
  EXPECT_NE(messages.Records[0].Text.find("Unexpected end of stream"), std::string::npos);
  EXPECT_EQ(w.Panel().ObjectCount(), 1);
}

TEST_F(Widgets, MenusCollapseSeparatorsAndRunActions) {
  TDesignSurfaceWidget w;
  auto *sym = Add<TFaxCoverSymbol>(w, 10, 10);
  QMenu *menu = BuildMenu(sym->Menu(), &w);
  QStringList texts;
  for (QAction *a : menu->actions())
    texts << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(texts.join("|").toStdString(),
            "Bring To Front|Send To Back|Cut|Copy|Delete|Clone|-|Locked|Unselectable|-|Center "
            "Vertically|Center Horizontally|-|Sigilo");
  // Action 7 is Locked, and triggering the Qt action runs the model's action.
  menu->actions()[7]->trigger();
  EXPECT_TRUE(sym->Locked());
  delete menu;
  // CursorFor maps the design cursors onto Qt's cursor shapes.
  EXPECT_EQ(CursorFor(crNoDrop), Qt::ForbiddenCursor);
  EXPECT_EQ(CursorFor(crSizeNESW), Qt::SizeBDiagCursor);
  EXPECT_EQ(CursorFor(crHandPoint), Qt::PointingHandCursor);
}

TEST_F(Widgets, LabelToolAsksForTheText) {
  TDesignSurfaceWidget w;
  // The hook answers 2 to any other dialog. For the label text prompt, which opens with "<text>",
  // it fills in new text and answers 1.
  platform::SetModalRunHook([](QDialog &d) {
    auto *dialog = dynamic_cast<TGetLabelText *>(&d);
    if (!dialog)
      return 2;
    EXPECT_EQ(dialog->LabelText->text(), "<text>");
    dialog->LabelText->setText("Quarterly report");
    return 1;
  });
  w.Panel().SetPanelState(psLabel);
  w.show();
  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(40, 50));
  ASSERT_EQ(w.Panel().ObjectCount(), 1);
  auto *label = static_cast<TFaxCoverLabel *>(w.Panel().Object(0));
  EXPECT_EQ(label->Caption(), "Quarterly report");
  int tw = 0, th = 0;
  // The width is the measured caption plus a trailing space, but no less than 50.
  TQtTextMeasure().Measure(label->Font, label->Font.Size(), "Quarterly report ", tw, th);
  EXPECT_EQ(label->Width(), std::max(50, tw));
}

TEST_F(Widgets, LabelTextDialog) {
  TGetLabelText d;
  EXPECT_EQ(d.windowTitle(), "Text");
  EXPECT_EQ(d.size(), QSize(356, 133));
  EXPECT_EQ(d.font().pixelSize(), 11);
  EXPECT_EQ(d.LabelText->width(), 321);
  EXPECT_EQ(d.Label1->text(), "Enter Text");
  EXPECT_EQ(d.OKButton->text(), "Ok");
  EXPECT_TRUE(d.OKButton->isDefault());
  EXPECT_EQ(d.LabelText->whatsThis(), "Enter the text you wish displayed here");
  EXPECT_EQ(d.Cancelbutton->whatsThis(), "Click to cancel and return to the previous screen");
  EXPECT_EQ(d.Helpbutton->whatsThis(), "Click to bring up Help for the program");
  EXPECT_EQ(d.OKButton->whatsThis(), "Click to accept and return to the previous screen");
  platform::TRecordingHelpService help;
  platform::SetHelpService(&help);
  d.Helpbutton->click();
  QTest::keyClick(&d, Qt::Key_F1);
  platform::SetHelpService(nullptr);
  // The help button and F1 both ask for the same context.
  EXPECT_EQ(help.Contexts, (std::vector<int>{40004, 40004}));
  d.Cancelbutton->click();
  // Cancel ends the dialog with result 2.
  EXPECT_EQ(d.result(), 2);
}

TEST_F(Widgets, SymbolDialog) {
  TGetSymbol d;
  EXPECT_EQ(d.windowTitle(), "Sigilo");
  EXPECT_EQ(d.size(), QSize(474, 327));
  // The list has one row per character.
  EXPECT_EQ(d.SymbolList->count(), 224);
  EXPECT_EQ(d.Fontbutton->width(), 217);
  EXPECT_EQ(d.SymbolList->whatsThis(), "Select the symbol from this list");
  EXPECT_EQ(d.Fontbutton->whatsThis(),
            "Click here to change the font from which the symbol is selected");
  // Before the dialog is shown, the column count comes from the default list font, which gives 8.
  EXPECT_EQ(d.Columns(), 8);
  d.show();
  // 27 pixels are 20 points: 10 columns once shown.
  EXPECT_EQ(d.Columns(), 10);
  EXPECT_EQ(d.Fontbutton->text(), "Wingdings, 20pt ");
  struct TCase {
    int Points, Columns;
  } cases[] = {{5, 1},  {6, 14}, {10, 14}, {11, 10}, {20, 10}, {21, 8}, {30, 8}, {31, 6},
               {40, 6}, {41, 4}, {50, 4},  {51, 3},  {60, 3},  {61, 2}, {72, 2}, {73, 1}};
  for (const TCase &c : cases) {
    TObjectFont f = d.ListFont;
    f.SetSize(c.Points);
    d.SetListFont(f);
    d.SetSymbolListcolumns();
    EXPECT_EQ(d.Columns(), c.Columns) << c.Points;
  }
  // The font button: face and style follow, the list's size stays.
  TObjectFont list = d.ListFont;
  // A height of −27 pixels is 20 points, as noted above, which gives 10 columns.
  list.Height = -27;
  d.SetListFont(list);
  d.SetSymbolListcolumns();
  // The chooser is asked with effects on and returns a bold, italic, 48-point face.
  SetFontChooser([](const TObjectFont &start, bool effects, QWidget *) {
    EXPECT_TRUE(effects);
    TObjectFont f = start;
    f.Name = "DejaVu Sans";
    f.SetSize(48);
    f.Bold = f.Italic = true;
    return std::optional<TObjectFont>(f);
  });
  d.FontbuttonClick();
  // The list takes the new face but keeps its −27 height, so it stays at 10 columns. The 48-point
  // size goes to SelectedChar, and the button shows the face, the list's 20 points and the style.
  EXPECT_EQ(d.ListFont.Name, "DejaVu Sans");
  EXPECT_EQ(d.ListFont.Height, -27);
  EXPECT_EQ(d.SelectedChar.Size(), 48);
  EXPECT_EQ(d.Columns(), 10);
  EXPECT_EQ(d.Fontbutton->text(), "DejaVu Sans, 20pt Italic ");
  platform::TRecordingHelpService help;
  platform::SetHelpService(&help);
  d.Helpbutton->click();
  platform::SetHelpService(nullptr);
  EXPECT_EQ(help.Contexts, std::vector<int>{40005});
}

TEST_F(Widgets, SymbolToolOpensTheDialogOnItsCharacter) {
  TDesignSurfaceWidget w;
  int shownRow = -2;
  // The hook records the row the dialog opens on, then picks row 'J' − 32 and accepts.
  platform::SetModalRunHook([&](QDialog &d) {
    auto *dialog = dynamic_cast<TGetSymbol *>(&d);
    if (!dialog)
      return 2;
    shownRow = dialog->SymbolList->currentRow();
    dialog->SymbolList->setCurrentRow('J' - 32);
    return 1;
  });
  w.Panel().SetPanelState(psSymbolLabel);
  w.show();
  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(40, 50));
  EXPECT_EQ(shownRow, 59);
  ASSERT_EQ(w.Panel().ObjectCount(), 1);
  auto *sym = static_cast<TFaxCoverSymbol *>(w.Panel().Object(0));
  EXPECT_EQ(sym->Caption(), "J");
  int tw = 0, th = 0;
  TQtTextMeasure().Measure(sym->Font, sym->Font.Size(), "J", tw, th);
  // The symbol is sized from Qt's measurement of its character times 1.1, truncated.
  EXPECT_EQ(sym->Width(), int(tw * 1.1));
  EXPECT_EQ(sym->Height(), int(th * 1.1));
}

// Every kind on a page at 120 %, single and multiple selection and the grid.
TEST_F(Widgets, PictureOfTheSurface) {
  TDesignSurfaceWidget w;
  TFaxCoverPanel &p = w.Panel();
  auto *label = Add<TFaxCoverLabel>(w, 40, 30);
  label->SetCaption("Fax cover page");
  TObjectFont big = label->Font;
  big.SetSize(18);
  big.Bold = true;
  label->SetFont(big);
  label->FitToText();
  auto *sym = Add<TFaxCoverSymbol>(w, 400, 30);
  sym->SetCaption("(");
  sym->BoundsChanged();
  auto *rect = Add<TFaxCoverShapes>(w, 30, 90, 300, 120);
  rect->Shape = stRoundRect;
  rect->Pen.Width = 2;
  auto *ell = Add<TFaxCoverShapes>(w, 400, 100, 120, 80);
  ell->Shape = stEllipse;
  ell->ShapeFilltype = sftFilledBlack;
  auto *line = Add<TFaxCoverLine>(w, 30, 230, 500, 3);
  line->SetBounds(30, 230, 500, 3);
  line->LineStyle = stHorizontal;
  line->Pen.Width = 3;
  auto *slope = Add<TFaxCoverLine>(w, 560, 90, 80, 120);
  slope->LineStyle = stAngleSlopingDown;
  auto *field = Add<TFaxCoverField>(w, 40, 110);
  field->ChooseField(cfRecipientFax);
  auto *imp = Add<TFaxCoverImportance>(w, 30, 260);
  imp->FitToText();
  auto *msg = Add<TFaxCoverMessage>(w, 30, 300, 600, 120);
  (void)msg;
  p.ShowGrid = true;
  p.DrawOutline = true;
  // At 120 % the view is 768 × 1.2 = 921.6 → 922 wide and 960 × 1.2 = 1152 high.
  w.SetZoom(120);
  p.Overlay().AddToSelection(field);
  QImage single = w.grab().toImage();
  p.Overlay().ClearSelection();
  p.Overlay().AddToSelection(rect);
  p.Overlay().AddToSelection(ell);
  QImage multiple = w.grab().toImage();
  EXPECT_EQ(single.size(), QSize(922, 1152));
  // Puts the top halves of both pictures side by side with a 10-pixel grey gap between them.
  QImage both(single.width() * 2 + 10, single.height() / 2, QImage::Format_RGB32);
  both.fill(Qt::gray);
  {
    QPainter painter(&both);
    painter.drawImage(0, 0, single.copy(0, 0, single.width(), single.height() / 2));
    painter.drawImage(single.width() + 10, 0,
                      multiple.copy(0, 0, multiple.width(), multiple.height() / 2));
  }
  EXPECT_TRUE(both.save(QString::fromStdString(qvtest::ShotPath("cover-surface"))));
}

TEST_F(Widgets, DialogPictures) {
  TGetLabelText text;
  text.LabelText->setText("Quarterly report");
  text.show();
  EXPECT_TRUE(text.grab().save(QString::fromStdString(qvtest::ShotPath("label-text"))));
  TGetSymbol sym;
  sym.show();
  sym.SymbolList->setCurrentRow(59);
  EXPECT_TRUE(sym.grab().save(QString::fromStdString(qvtest::ShotPath("symbol"))));
  // The object font dialog has no effects group; OK gives the chosen font.
  int visibleBoxes = -1;
  platform::SetModalRunHook([&](QDialog &d) {
    d.show();
    visibleBoxes = 0;
    // Counts the visible group boxes whose title mentions Effects. The dialog opened with effects
    // off must show none.
    for (QGroupBox *box : d.findChildren<QGroupBox *>())
      visibleBoxes += box->isVisible() && box->title().contains("Effects");
    EXPECT_TRUE(d.grab().save(QString::fromStdString(qvtest::ShotPath("font"))));
    return int(QDialog::Accepted);
  });
  TObjectFont start;
  start.Color = 0xFF0000;
  auto chosen = RunFontDialog(start, false, nullptr);
  EXPECT_EQ(visibleBoxes, 0);
  ASSERT_TRUE(chosen.has_value());
  // Unchanged in the dialog: the same font comes back (-14 stays -14).
  EXPECT_EQ(chosen->Height, -13);
  EXPECT_EQ(chosen->Name, "Arial");
  start.Height = -14;
  chosen = RunFontDialog(start, false, nullptr);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->Height, -14);
}

} // namespace
