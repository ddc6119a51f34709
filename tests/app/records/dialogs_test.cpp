// The record dialogs and small controls: the fax editor, delete choices, the
// radio group, about box, link label, graphic panel and quick-start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "app/fax_tables.h"
#include "app/qt/enter_edit.h"
#include "app/qt/phone_book.h"
#include "app/qt/qt_printer_service.h"
#include "app/qt/radio_group.h"
#include "app/qt/url_label.h"
#include "app/settings.h"
#include "app_ui/about_box.h"
#include "app_ui/fax_editor.h"
#include "app_ui/quick_start.h"
#include "app_ui/small_dialogs.h"
#include "platform/desktop_services.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/qt/graphic_panel.h"
#include "platform/qt/modal_run.h"
#include "tests/app/support/fake_services.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/screenshot.h"
#include "tests/common/test_dirs.h"

using namespace app;
namespace fs = std::filesystem;

namespace {

using qvtest::Snap;

std::string RunOutput(const std::vector<std::string> &argv, const std::string &outFile) {
  // Runs argv as a child process with its output written to outFile, waits with a limit of 60000,
  // then returns what the file holds.
  qvtest::Child(argv, outFile).Wait(60000);
  return qvtest::ReadFile(outFile);
}

class DialogsTest : public testing::Test {
protected:
  void SetUp() override {
    // With no answer_ set, a dialog returns 2, the Cancel result. Unlike the record-command
    // fixture, this does not count as a failure.
    previousHook_ =
        platform::SetModalRunHook([this](QDialog &d) { return answer_ ? answer_(d) : 2; });
  }
  void TearDown() override { platform::SetModalRunHook(previousHook_); }

  qvtest::TFakeServices fakes_;
  std::function<int(QDialog &)> answer_;
  platform::TModalRunHook previousHook_;
};

} // namespace

TEST_F(DialogsTest, FaxEditorControls) {
  xbase::Environment env;
  xbase::Table phones(env);
  // The phone table is never opened; the editor's layout does not need it.
  TFaxEditor editor(phones);
  EXPECT_EQ(editor.windowTitle(), "Fax Information Editor");
  EXPECT_EQ(editor.size(), QSize(569, 243));
  EXPECT_EQ(editor.font().family(), "Arial");
  EXPECT_EQ(editor.font().pixelSize(), 11);
  EXPECT_TRUE(editor.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(editor.ButtonPanel->height(), 50);
  struct Button {
    QPushButton *button;
    const char *name, *caption, *hint;
  } buttons[] = {
      {editor.Helpbutton, "Helpbutton", "&Help", "Get help for Fax Editor"},
      {editor.OKButton, "OKButton", "&Accept", "Ok - save changes to this fax"},
      {editor.CancelButton, "CancelButton", "Cance&l", "Cancel - do not save changes to this fax"},
      {editor.AddressButton, "AddressButton", "&Phonebook", "Click here to access the Phone Book"},
  };
  for (const Button &b : buttons) {
    EXPECT_EQ(b.button->objectName(), b.name);
    EXPECT_EQ(b.button->text(), b.caption);
    EXPECT_EQ(b.button->toolTip(), b.hint);
  }
  EXPECT_TRUE(editor.OKButton->isDefault());
  struct Label {
    QLabel *label;
    const char *name, *caption;
  } labels[] = {{editor.Label1, "Label1", "Recipient"},
                {editor.Label2, "Label2", "Recipient Fax#"},
                {editor.Label3, "Label3", "Regarding"},
                {editor.Label4, "Label4", "Notes"},
                {editor.Label5, "Label5", "Codes"}};
  for (const Label &l : labels) {
    EXPECT_EQ(l.label->objectName(), l.name);
    EXPECT_EQ(l.label->text(), l.caption);
  }
  const char *remember = "\nfax here (they will not be part of the fax - they\nare for your own "
                         "reference)";
  struct Edit {
    TEnterEdit *edit;
    const char *name;
    int limit;
    std::string hint;
  } edits[] = {
      {editor.Recipient, "Recipient", 35, "Enter recipient name here"},
      {editor.FaxNumber, "FaxNumber", 25, "Enter recipient fax number here"},
      {editor.Subject, "Subject", 50, "Enter subject (topic) of fax here"},
      {editor.Notes, "Notes", 50,
       std::string("Enter notes you want to remember about this") + remember},
      {editor.Codes, "Codes", 25, std::string("Enter codes you want to assign to this") + remember},
  };
  for (const Edit &e : edits) {
    EXPECT_EQ(e.edit->objectName(), e.name);
    EXPECT_EQ(e.edit->maxLength(), e.limit) << e.name;
    EXPECT_EQ(e.edit->toolTip().toStdString(), e.hint) << e.name;
  }
  std::vector<QString> order;
  QWidget *w = editor.Recipient;
  // Walks the focus chain from Recipient and skips widgets without tab focus. The nine names that
  // remain are the tab order.
  for (int i = 0; i < 9; ++i, w = w->nextInFocusChain()) {
    while (!(w->focusPolicy() & Qt::TabFocus))
      w = w->nextInFocusChain();
    order.push_back(w->objectName());
  }
  EXPECT_EQ(order,
            (std::vector<QString>{"Recipient", "FaxNumber", "Subject", "Notes", "Codes",
                                  "AddressButton", "Helpbutton", "OKButton", "CancelButton"}));
  editor.Helpbutton->click();
  EXPECT_EQ(fakes_.help.Contexts, std::vector<int>{1015});
  editor.CancelButton->click();
  // Cancel gives 2 and OK gives 1. A plain editor accepts even empty fields, unlike the forward
  // case in the command tests.
  EXPECT_EQ(editor.result(), 2);
  editor.OKButton->click();
  EXPECT_EQ(editor.result(), 1);
  Snap(editor, "fax-editor");
}

// The phone book pick copies name and number only when the pick is accepted.
TEST_F(DialogsTest, FaxEditorPhoneBookPick) {
  xbase::Environment env;
  xbase::Table phones(env);
  // The phone book is created, given one record and closed, so the editor opens it itself on each
  // button click.
  ASSERT_TRUE(OpenPhoneDBF(phones, false));
  phones.Append();
  WritePhoneBookRecord(phones, {"Bea Brown", "555-0101"});
  phones.Post();
  phones.Close();

  TFaxEditor editor(phones);
  editor.Recipient->setText("Old");
  editor.FaxNumber->setText("1");
  int shown = 0;
  bool accept = false;
  answer_ = [&](QDialog &d) {
    auto *book = qobject_cast<TPhoneBook *>(&d);
    EXPECT_NE(book, nullptr);
    if (!book)
      return 2;
    ++shown;
    EXPECT_TRUE(book->OKButton->isVisibleTo(book));
    EXPECT_FALSE(book->Closebutton->isVisibleTo(book));
    if (accept)
      book->OKButtonClick();
    else
      book->CancelbuttonClick();
    return book->result();
  };
  editor.AddressButton->click();
  // A cancelled pick leaves both fields as they were.
  EXPECT_EQ(editor.Recipient->text(), "Old");
  EXPECT_EQ(editor.FaxNumber->text(), "1");
  accept = true;
  editor.AddressButton->click();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(editor.Recipient->text(), "Bea Brown");
  EXPECT_EQ(editor.FaxNumber->text(), "555-0101");
  // The table is not left held open exclusively after the pick.
  EXPECT_FALSE(phones.Exclusive());

  // A phone book that cannot be opened shows nothing and changes nothing.
  phones.Close();
  // All QVPB files are removed and a folder takes the DBF's name, so the phone book cannot be
  // opened. `shown` staying at 2 proves no dialog appeared.
  const std::string appDir = platform::GetAppDir();
  for (const auto &e : fs::directory_iterator(appDir))
    if (e.path().filename().string().rfind("QVPB", 0) == 0)
      fs::remove(e.path());
  fs::create_directory(appDir + "QVPB.DBF");
  editor.Recipient->setText("Kept");
  editor.AddressButton->click();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(editor.Recipient->text(), "Kept");
}

TEST_F(DialogsTest, DeleteWhatAndReceivedNotes) {
  TDeleteWhat what;
  EXPECT_EQ(what.windowTitle(), "Delete Fax");
  EXPECT_EQ(what.size(), QSize(289, 216));
  ASSERT_EQ(what.WhatToDelete->Count(), 3);
  EXPECT_EQ(what.WhatToDelete->Button(0)->text(), "Delete Fax Cover");
  EXPECT_EQ(what.WhatToDelete->Button(1)->text(), "Delete Fax Body");
  // "&&" is how a literal ampersand is written in a Qt button caption.
  EXPECT_EQ(what.WhatToDelete->Button(2)->text(), "Delete Both Fax Cover && Fax Body");
  // The default choice is index 2, both parts, and pressing OK leaves it unchanged.
  EXPECT_EQ(what.WhatToDelete->ItemIndex(), 2);
  EXPECT_TRUE(what.OkButton->isDefault());
  EXPECT_EQ(what.OkButton->text(), "&Ok");
  EXPECT_EQ(what.Cancelbutton->text(), "Cance&l");
  what.OkButton->click();
  EXPECT_EQ(what.result(), 1);
  EXPECT_EQ(what.WhatToDelete->ItemIndex(), 2);
  what.Cancelbutton->click();
  EXPECT_EQ(what.result(), 2);
  what.Helpbutton->click();
  EXPECT_EQ(fakes_.help.Contexts, std::vector<int>{1031});
  Snap(what, "delete-fax");

  TEditReceiveNotes notes;
  EXPECT_EQ(notes.windowTitle(), "Received Fax Notes");
  EXPECT_EQ(notes.size(), QSize(405, 221));
  EXPECT_EQ(notes.Label1->text(), "Notes");
  EXPECT_EQ(notes.OKButton->text(), "&Accept");
  EXPECT_EQ(notes.OKButton->toolTip(), "Accept changes made and exit");
  EXPECT_EQ(notes.Cancelbutton->toolTip(), "Cancel changes made and exit");
  EXPECT_TRUE(notes.OKButton->isDefault());
  // Typing 61 characters keeps 60, so the notes field holds at most 60.
  QTest::keyClicks(notes.Notes, QString(61, 'n'));
  EXPECT_EQ(notes.Notes->text(), QString(60, 'n'));
  notes.Descript->setText("From: 555 0100");
  Snap(notes, "received-notes");
}

TEST_F(DialogsTest, RadioGroupColumnsAndIndex) {
  TRadioGroup group;
  QSignalSpy changes(&group, &TRadioGroup::ItemIndexChanged);
  // Five items in two columns: the first column holds three rows (5 over 2, rounded up) and the
  // second holds two.
  group.SetItems({"a", "b", "c", "d", "e"});
  group.SetColumns(2);
  // The index starts at -1, with nothing checked.
  EXPECT_EQ(group.ItemIndex(), -1);
  group.show();
  // Column by column: three rows in the first, two in the second.
  EXPECT_EQ(group.Button(1)->x(), group.Button(0)->x());
  EXPECT_EQ(group.Button(3)->y(), group.Button(0)->y());
  EXPECT_GT(group.Button(3)->x(), group.Button(0)->x());
  group.Button(4)->click();
  EXPECT_EQ(group.ItemIndex(), 4);
  group.SetItemIndex(1);
  EXPECT_TRUE(group.Button(1)->isChecked());
  group.SetItemIndex(-1);
  EXPECT_FALSE(group.Button(1)->isChecked());
  // Only the click, SetItemIndex(1) and SetItemIndex(-1) emit, so setting items and columns
  // changed no index.
  ASSERT_EQ(changes.count(), 3);
  EXPECT_EQ(changes.at(2).at(0).toInt(), -1);
}

TEST_F(DialogsTest, AboutBox) {
  TSplashform about;
  EXPECT_EQ(about.windowTitle(), "About QuorvaFAX");
  EXPECT_EQ(about.size(), QSize(446, 268));
  EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(about.versionlabel->text(), "Version 2.9w");
  // The label depends on the pointer size of the build.
  EXPECT_EQ(about.Label3216->text(), sizeof(void *) == 8 ? "64-bit version" : "32-bit version");
  EXPECT_FALSE(about.Image1->pixmap().isNull());
  // Standalone, the about box hides its OK button. The test shows it only for the snapshot.
  EXPECT_FALSE(about.OKButton->isVisibleTo(&about));
  EXPECT_EQ(about.OKButton->text(), "Ok");
  // No web site yet: the link opens the help contents, never an address.
  QTest::mouseClick(about.UrlLabel1, Qt::LeftButton);
  EXPECT_EQ(fakes_.help.Contexts, std::vector<int>{platform::HelpContents});
  EXPECT_TRUE(fakes_.urls.Urls.empty());
  about.OKButton->setVisible(true);
  Snap(about, "about");
}

TEST_F(DialogsTest, UrlLabel) {
  TUrlLabel label;
  label.setText("https://example.org/fax");
  label.resize(200, 20);
  label.show();
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(label.font().underline());
  const QColor blue(0, 0, 255), purple(128, 0, 128);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), blue);
  EXPECT_EQ(label.ActiveColor, purple);

  QSignalSpy clicks(&label, &TUrlLabel::clicked);
  // A URL of only blanks falls back to the label's text.
  label.URL = "   ";
  QTest::mousePress(&label, Qt::LeftButton);
  // The text is purple only while the left button is held down; the release restores blue and
  // opens the link once.
  EXPECT_EQ(label.palette().color(QPalette::WindowText), purple);
  QTest::mouseRelease(&label, Qt::LeftButton);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), blue);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(fakes_.urls.Urls, std::vector<std::string>{"https://example.org/fax"});
  // Other buttons change nothing.
  QTest::mousePress(&label, Qt::RightButton);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), blue);
  QTest::mouseRelease(&label, Qt::RightButton);

  // Blanks around the URL are trimmed before it is opened.
  label.URL = " https://example.org/other ";
  QTest::mouseClick(&label, Qt::LeftButton);
  EXPECT_EQ(fakes_.urls.Urls.back(), "https://example.org/other");
  // A file URL, a bare path and a script URL are each refused, so the count stays at two.
  for (const char *refused : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)"}) {
    label.URL = refused;
    QTest::mouseClick(&label, Qt::LeftButton);
  }
  EXPECT_EQ(fakes_.urls.Urls.size(), 2u);

  ASSERT_EQ(label.PopupMenu()->actions().size(), 1);
  EXPECT_EQ(label.CopyItem()->text(), "Copy");
  // Copy takes the label's text, not the URL set last.
  label.CopyItem()->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.org/fax");
}

// Both bevels of width 2 and a band of 3 leave 7 pixels a side, 8 with the frame.
TEST_F(DialogsTest, GraphicPanelFrameAndCaption) {
  platform::TGraphicPanel panel;
  EXPECT_EQ(panel.size(), QSize(185, 41));
  EXPECT_EQ(panel.BevelOuter(), platform::bvRaised);
  EXPECT_EQ(panel.BevelInner(), platform::bvNone);
  EXPECT_EQ(panel.BevelWidth(), 1);
  EXPECT_EQ(panel.Alignment(), platform::taCenter);
  // The defaults are a 185×41 panel with one raised bevel of width 1. That leaves the area from
  // 1,1 to 184,40.
  EXPECT_EQ(panel.CaptionArea(), (platform::TBevelRect{1, 1, 184, 40}));
  panel.SetBevelInner(platform::bvLowered);
  panel.SetBevelWidth(2);
  panel.SetBorderWidth(3);
  // With 2+2+3 = 7 a side, the area runs from 7,7 to 185−7 = 178 and 41−7 = 34.
  EXPECT_EQ(panel.CaptionArea(), (platform::TBevelRect{7, 7, 178, 34}));
  panel.SetBorderStyle(platform::bsSingle);
  EXPECT_EQ(panel.CaptionArea(), (platform::TBevelRect{8, 8, 177, 33}));

  panel.resize(60, 30);
  panel.SetColor(Qt::white);
  QPalette p = panel.palette();
  p.setColor(QPalette::Light, QColor(255, 255, 0));
  p.setColor(QPalette::Dark, QColor(0, 0, 255));
  p.setColor(QPalette::WindowText, Qt::black);
  panel.setPalette(p);
  QFont font("Liberation Sans");
  font.setPixelSize(10);
  panel.setFont(font);
  // Thirty-seven W's are far wider than the 44-pixel area, so this checks that a caption too long
  // for the area is clipped on one line.
  panel.SetCaption("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
  QImage image(panel.size(), QImage::Format_RGB32);
  // The image is filled red first, so any pixel the panel fails to paint breaks the color checks.
  image.fill(Qt::red);
  panel.render(&image);
  const QRgb black = qRgb(0, 0, 0), light = qRgb(255, 255, 0), dark = qRgb(0, 0, 255),
             white = qRgb(255, 255, 255);
  struct Pixel {
    int x, y;
    QRgb rgb;
  } pixels[] = {
      {0, 0, black},  {59, 29, black}, {0, 29, black},  {59, 0, black}, // single frame
      {1, 1, light},  {2, 2, light},   {1, 27, light},  {57, 1, light}, // outer, top-left
      {58, 1, dark},  {1, 28, dark},   {58, 28, dark},  {57, 27, dark}, // outer, bottom-right
      {3, 3, white},  {5, 5, white},   {56, 26, white},                 // the band
      {6, 6, dark},   {52, 6, dark},   {6, 22, dark},                   // inner lowered
      {53, 6, light}, {6, 23, light},  {53, 23, light}, {54, 6, white}, //
  };
  for (const Pixel &px : pixels)
    EXPECT_EQ(image.pixel(px.x, px.y), px.rgb) << px.x << "," << px.y;
  // The caption stays on one line inside the area left by the frame.
  const int h = QFontMetrics(font).height();
  // The caption area runs from 8 to 22 down and 8 to 52 across. A 12-pixel font gives top =
  // (30−12)/2 = 9, so ink is allowed on rows 9 to 20.
  const int top = (8 + 22 - h) / 2;
  int inked = 0;
  for (int y = 8; y < 22; ++y)
    for (int x = 8; x < 52; ++x) {
      bool text = image.pixel(x, y) != white;
      inked += text;
      if (text) {
        EXPECT_TRUE(y >= top && y < top + h) << x << "," << y;
      }
    }
  EXPECT_GT(inked, 0);

  QSignalSpy clicks(&panel, &platform::TGraphicPanel::clicked),
      doubles(&panel, &platform::TGraphicPanel::doubleClicked);
  panel.show();
  QTest::mouseClick(&panel, Qt::LeftButton);
  QTest::mouseDClick(&panel, Qt::LeftButton);
  // A double click also delivers a press and release, so at least one click is counted and not
  // exactly one.
  EXPECT_GE(clicks.count(), 1);
  EXPECT_EQ(doubles.count(), 1);
  int resized = 0;
  // OnResize is called once for each resize made after it is set.
  panel.OnResize = [&](platform::TGraphicPanel &) { ++resized; };
  panel.resize(80, 30);
  EXPECT_EQ(resized, 1);
}

TEST_F(DialogsTest, QuickStartCopiesAndPrints) {
  TQuickStart quick;
  EXPECT_EQ(quick.windowTitle(), "QuorvaFAX Quick-Start");
  EXPECT_EQ(quick.size(), QSize(612, 417));
  EXPECT_TRUE(quick.Memo1->isReadOnly());
  EXPECT_TRUE(quick.PrintButton->isDefault());
  EXPECT_EQ(quick.BitBtn2->text(), "Copy to Clipboard");
  const QStringList lines = quick.Memo1->toPlainText().split('\n');
  // The text must fit one printed page: at most 55 lines of at most 76 characters.
  ASSERT_LE(lines.size(), 55);
  for (const QString &line : lines)
    EXPECT_LE(line.size(), 76) << line.toStdString();
  // The underline has 34 '=' signs, the length of the heading above it.
  EXPECT_EQ(lines.mid(0, 2), (QStringList{"QUORVAFAX QUICK-START INSTRUCTIONS", QString(34, '=')}));
  EXPECT_TRUE(lines.contains("What is the QuorvaFAX Printer Driver?"));
  EXPECT_TRUE(lines.contains("How Does It Work?"));
  Snap(quick, "quick-start");

  quick.BitBtn2->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), quick.Memo1->toPlainText());
  // The copy leaves no selection and puts the cursor back at the start.
  EXPECT_FALSE(quick.Memo1->textCursor().hasSelection());
  EXPECT_EQ(quick.Memo1->textCursor().position(), 0);

  const std::string pdfDir = qvtest::ScratchDir() + "pdf";
  fs::create_directories(pdfDir);
  // The variable is set only while the service is built, so the service must take the folder at
  // that point.
  setenv("QV_PRINT_TO_PDF", pdfDir.c_str(), 1);
  TQtPrinterService printers;
  SetPrinterService(&printers);
  unsetenv("QV_PRINT_TO_PDF");
  int asked = 0;
  answer_ = [&](QDialog &d) {
    EXPECT_NE(qobject_cast<QPrintDialog *>(&d), nullptr);
    EXPECT_EQ(d.objectName(), "PrintDialog1");
    // The first print dialog is rejected and the second accepted.
    return ++asked == 1 ? QDialog::Rejected : QDialog::Accepted;
  };
  quick.PrintButton->click(); // cancelled: no job
  EXPECT_FALSE(fs::exists(pdfDir + "/job00001.pdf"));
  quick.PrintButton->click();
  SetPrinterService(nullptr);
  std::string pdf;
  // The file from the second job may have any name; any non-empty PDF counts.
  for (const auto &e : fs::directory_iterator(pdfDir))
    if (e.path().extension() == ".pdf" && fs::file_size(e.path()) > 0)
      pdf = e.path().string();
  ASSERT_FALSE(pdf.empty());
  std::vector<std::string> boxes;
  for (const auto &r : fakes_.messages.Boxes())
    boxes.push_back(r.Text);
  EXPECT_EQ(boxes, (std::vector<std::string>{"QuorvaFAX Quick-Start copied to the clipboard!",
                                             "QuorvaFAX Quick-Start Printed!"}));

  const std::string scratch = qvtest::ScratchDir();
  std::string info = RunOutput({"pdfinfo", pdf}, scratch + "pdfinfo.txt");
  int pages = 0;
  // Reads the page count and, below, the page size from pdfinfo's output.
  std::sscanf(info.substr(info.find("Pages:")).c_str(), "Pages: %d", &pages);
  EXPECT_EQ(pages, 1) << info;
  double pageWidth = 0, pageHeight = 0;
  std::sscanf(info.substr(info.find("Page size:")).c_str(), "Page size: %lf x %lf", &pageWidth,
              &pageHeight);
  std::string bbox =
      RunOutput({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox", pdf}, scratch + "bbox.txt");
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  auto at = bbox.find("%%HiResBoundingBox:");
  ASSERT_NE(at, std::string::npos) << bbox;
  // "%%%%" in the format matches the literal "%%" that begins the bbox line.
  std::sscanf(bbox.c_str() + at, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1);
  // 36 points is half an inch. The ink starts 36 to 40 points from the left edge and 36 to 44
  // points below the top.
  EXPECT_GE(x0, 36);
  EXPECT_LE(x0, 40);
  EXPECT_GE(pageHeight - y1, 36);
  EXPECT_LE(pageHeight - y1, 44);
  std::string text = RunOutput({"pdftotext", pdf, "-"}, scratch + "text.txt");
  EXPECT_NE(text.find("QUORVAFAX QUICK-START INSTRUCTIONS"), std::string::npos);
}
