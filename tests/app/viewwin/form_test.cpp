// The fax viewer window: controls, zoom, bad files, printing (to a printer or
// a PDF, whole or one page), export, failures and placement.
#include "app/app_utils.h"
#include "app/qt/qt_printer_service.h"
#include "app/settings.h"
#include "app_ui/fax_viewer_form.h"
#include "app_ui/pre_print_form.h"
#include "faximage/qt/fax_printer.h"
#include "faximage/qt/fax_viewer.h"
#include "platform/byte_order.h"
#include "platform/form_placement.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "tests/app/viewwin/picking_printers.h"
#include "tests/app/viewwin/support.h"
#include "tests/common/screenshot.h"
#include "tests/common/test_dirs.h"
#include "tests/faximage/support/fax_support.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace app;
using fxtest::Page;
using fxtest::Row;
namespace fs = std::filesystem;
using viewtest::Pdfs;
using viewtest::RunTool;

namespace {

// Normal-resolution pages, each with its own mark so pages tell apart.
std::string Fixture(const std::string &name, int pages) {
  // Each page is 400 rows of 1728 pixels, 216 bytes a row, all white but for one byte set at (y +
  // 20 * i) % 216. The marks run diagonally and start 20 bytes further right on each page. Page 0
  // row 0 sets byte 0, page 1 row 0 sets byte 20, and page 0 row 230 wraps round to byte 14, so no
  // two pages unpack alike.
  std::vector<Page> list;
  for (int i = 0; i < pages; ++i) {
    Page p;
    for (uint32_t y = 0; y < 400; ++y) {
      Row r(1728 / 8, 0);
      r[size_t((y + 20 * i) % 216)] = 0xFF;
      p.rows.push_back(r);
    }
    list.push_back(p);
  }
  std::string path = fxtest::Scratch(name);
  // ConvertPages gives 0 on success; the EXPECT lets the test go on with the path and fail where
  // the file is used.
  EXPECT_EQ(fxtest::ConvertPages(list, path), 0);
  return path;
}

// Reads the count after "Pages:" in pdfinfo's report (6 is that label's length; atoi skips the
// spaces after it), or -1 when the report has no such line.
int PdfPages(const fs::path &pdf) {
  std::string info = RunTool({"pdfinfo", pdf.string()});
  auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Each test gets its own scripted message service, a PDF folder of its own and a modal hook that
// sends every pre-print form to answer. Every other modal dialog is cancelled with 2. The default
// answer cancels too, so a test that prints sets answer first.
struct ViewerWindow : ::testing::Test {
  platform::TScriptedMessageService messages;
  std::unique_ptr<platform::TMessageServiceScope> scope;
  std::unique_ptr<TQtPrinterService> printers;
  std::string pdfFolder;
  platform::TModalRunHook previousHook;
  std::function<int(TPrePrintForm &)> answer = [](TPrePrintForm &) { return 2; };

  void SetUp() override {
    scope = std::make_unique<platform::TMessageServiceScope>(messages);
    // The counter lives across the tests of the process, giving pdf1, pdf2 and so on, so
    // Pdfs(pdfFolder) lists only what the current test printed.
    static int n = 0;
    pdfFolder = fxtest::Scratch("pdf" + std::to_string(++n));
    // The variable is set before TQtPrinterService is constructed, and both the printer service
    // and the fax printer provider then point at that one object.
    setenv("QV_PRINT_TO_PDF", pdfFolder.c_str(), 1);
    printers = std::make_unique<TQtPrinterService>();
    SetPrinterService(printers.get());
    faximage::SetFaxPrinterProvider(printers.get());
    previousHook = platform::SetModalRunHook([this](QDialog &d) {
      auto *form = dynamic_cast<TPrePrintForm *>(&d);
      return form ? answer(*form) : 2;
    });
    // Removing QV.INI and resetting AppSettings keeps print options and window placement saved by
    // an earlier test from leaking in; the placement and print-option tests read back only what
    // they wrote themselves.
    fs::remove(GetIniFileName());
    AppSettings = TAppSettings{};
  }
  // The hook is put back and both printer pointers are cleared here, before the members, printers
  // among them, are destroyed with the fixture.
  void TearDown() override {
    platform::SetModalRunHook(previousHook);
    faximage::SetFaxPrinterProvider(nullptr);
    SetPrinterService(nullptr);
  }

  // A window on file, activated as after its first show.
  std::unique_ptr<TFaxViewer> Open(const std::string &file, const std::string &title = "") {
    // processEvents lets the first activation run, and that is where the file is loaded. Zoom,
    // status text and page buttons checked after Open show its result.
    auto form = std::make_unique<TFaxViewer>();
    form->FileToView = file;
    form->StatusTitle = title;
    // The print tests look for this text on a printed page to prove the header is drawn from it.
    form->PrintHeaderText = "To: Ann Weber             Sent: not sent";
    form->show();
    QApplication::processEvents();
    EXPECT_FALSE(form->FirstActivation);
    return form;
  }

  // The two checks are not negations of each other: if some buttons show and others do not, both
  // are false, so neither passes by accident.
  bool PageButtonsShown(TFaxViewer &f) {
    return f.FirstButton->isVisible() && f.PrevButton->isVisible() && f.NextButton->isVisible() &&
           f.LastButton->isVisible();
  }
  bool PageButtonsHidden(TFaxViewer &f) {
    return !f.FirstButton->isVisible() && !f.PrevButton->isVisible() &&
           !f.NextButton->isVisible() && !f.LastButton->isVisible();
  }
  // Joins the captions of the checked items, so a comparison with one caption also proves that no
  // other item in the group is checked.
  QString Checked(std::initializer_list<QAction *> items) {
    QString s;
    for (QAction *a : items)
      if (a->isChecked())
        s += a->text();
    return s;
  }
};

TEST_F(ViewerWindow, ControlsOfBothForms) {
  TFaxViewer form;
  EXPECT_EQ(form.windowTitle(), "Fax Viewer");
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form.size(), QSize(594, 386));
  EXPECT_EQ(form.font().family(), "Arial");
  EXPECT_EQ(form.font().pixelSize(), 13);
  EXPECT_EQ(form.StatusPanel->height(), 27);
  EXPECT_EQ(form.Panel2->height(), 50);
  EXPECT_FALSE(form.FaxViewer->Scaling());
  EXPECT_EQ(form.FaxViewer->AutoScaleMode(), faximage::asHalfWidth);
  EXPECT_EQ(form.FaxViewer->BusyCursor(), faximage::crHourGlass);

  struct Glyph {
    const char *name;
    const char *hint;
    int tag;
  };
  // Only the two print buttons carry a non-zero Tag, 1 for the whole fax and 2 for the current
  // page.
  for (const Glyph &g :
       std::initializer_list<Glyph>{{"FirstButton", "First page", 0},
                                    {"PrevButton", "Previous page", 0},
                                    {"NextButton", "Next page", 0},
                                    {"LastButton", "Last page", 0},
                                    {"PrinterSetupButton", "Printer setup", 0},
                                    {"Printbutton", "Print", 1},
                                    {"PrintSinglePageButton", "Print current page", 2},
                                    {"ZoomInButton", "Zoom in", 0},
                                    {"ZoomOutButton", "Zoom out", 0}}) {
    auto *b = form.findChild<QToolButton *>(g.name);
    ASSERT_NE(b, nullptr) << g.name;
    EXPECT_EQ(b->toolTip(), g.hint) << g.name;
    EXPECT_EQ(b->accessibleName(), g.hint) << g.name;
    EXPECT_EQ(b->property("Tag").toInt(), g.tag) << g.name;
    EXPECT_FALSE(b->icon().isNull()) << g.name;
  }
  EXPECT_EQ(form.Helpbutton->text(), "&Help");
  EXPECT_EQ(form.Helpbutton->toolTip(), "Get help for Fax Viewer");
  EXPECT_EQ(form.CloseButton->text(), "C&lose");
  EXPECT_EQ(form.CloseButton->toolTip(), "Close the Fax Viewer");
  EXPECT_TRUE(form.CloseButton->isDefault());

  struct Item {
    QAction *action;
    const char *name;
    const char *caption;
  };
  for (const Item &i : std::initializer_list<Item>{
           {form.N25PercentItem, "N25PercentItem", "50%"},
           {form.N50PercentItem, "N50PercentItem", "100%"},
           {form.N75PercentItem, "N75PercentItem", "150%"},
           {form.N100PercentItem, "N100PercentItem", "200%"},
           {form.NoRotateItem, "NoRotateItem", "No rotation"},
           {form.Rotate90Item, "Rotate90Item", "Rotate 90 degrees"},
           {form.Rotate180Item, "Rotate180Item", "Rotate 180 degrees"},
           {form.Rotate270Item, "Rotate270Item", "Rotate 270 degrees"},
           {form.ExportasBMPFile1, "ExportasBMPFile1", "Export this page as BMP File"},
           {form.ExportasPCXFile1, "ExportasPCXFile1", "Export this page as PCX File"},
           {form.ExportthispageasDCXFile1, "ExportthispageasDCXFile1",
            "Export this page as DCX File"}}) {
    EXPECT_EQ(i.action->objectName(), i.name);
    EXPECT_EQ(i.action->text(), i.caption);
  }
  // The four zoom items share one exclusive group, and the rotation items have an exclusive group
  // of their own.
  EXPECT_EQ(form.N25PercentItem->actionGroup(), form.N100PercentItem->actionGroup());
  EXPECT_TRUE(form.N25PercentItem->actionGroup()->isExclusive());
  EXPECT_TRUE(form.NoRotateItem->actionGroup()->isExclusive());
  QStringList menus;
  for (QAction *a : form.MainMenu->actions())
    menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&View", "Rotation", "Export"}));

  EXPECT_EQ(faximage::TQfxFaxPrinter::Caption(), "QFX Fax Printer");
  EXPECT_EQ(form.FaxPrinter->FaxHeader().Caption(), "File: $F");
  EXPECT_EQ(form.FaxPrinter->FaxFooter().Caption(), "Page: $P of $N");
  EXPECT_FALSE(form.FaxPrinter->FaxHeader().Enabled());
  EXPECT_FALSE(form.FaxPrinter->FaxFooter().Enabled());
  EXPECT_EQ(form.FaxPrinter->StatusDisplay(), form.PrinterStatus);
  EXPECT_EQ(form.PrinterStatus->Caption(), "Print Status");
  // These helper components belong to the form's Components owner, not to a widget parent.
  for (platform::TComponent *c : std::initializer_list<platform::TComponent *>{
           form.FaxPrinter, form.PrinterStatus, form.PrinterSetupDialog1, form.QfxFaxUnpacker1})
    EXPECT_EQ(c->Owner(), &form.Components) << c->Name();
  EXPECT_EQ(form.PrinterSetupDialog1->Name(), "PrinterSetupDialog1");
  EXPECT_EQ(form.QfxFaxUnpacker1->WhitespaceFrom(), 50u);
  EXPECT_EQ(form.QfxFaxUnpacker1->WhitespaceTo(), 10u);
  // 66 is the Zoom before any file is loaded. The zoom test shows that a load replaces it.
  EXPECT_EQ(form.Zoom, 66);
  EXPECT_FALSE(form.PrintRangeSet);

  TPrePrintForm print;
  EXPECT_EQ(print.windowTitle(), "Print");
  EXPECT_EQ(print.size(), QSize(262, 238));
  EXPECT_EQ(print.font().pixelSize(), 11);
  EXPECT_EQ(print.Label1->text(), "From Page:");
  EXPECT_EQ(print.Label2->text(), "To Page:");
  EXPECT_EQ(print.Label3->text(), "(uncheck this if faxes look distorted)");
  // Both spin boxes start at 1 and allow 1 to 1000 until a print sets them to the fax's page
  // count.
  for (QSpinBox *s : {print.FromPage, print.ToPage}) {
    EXPECT_EQ(s->minimum(), 1);
    EXPECT_EQ(s->maximum(), 1000);
    EXPECT_EQ(s->value(), 1);
  }
  EXPECT_EQ(print.FromPage->toolTip(), "Starting page to print from");
  EXPECT_EQ(print.ToPage->toolTip(), "Ending page to print from");
  EXPECT_EQ(print.PrintMultiPage->text(), "Print 4 faxes to a page");
  EXPECT_EQ(print.PrintMultiPage->toolTip(), "Print four fax pages per printed page (two\n"
                                             "fax pages per printed page if landscape)");
  EXPECT_EQ(print.StretchToFit->text(), "Stretch/shrink faxes to fit on page");
  EXPECT_TRUE(print.PrintHeader->isChecked());
  EXPECT_TRUE(print.PrintFooter->isChecked());
  EXPECT_EQ(print.PrintFooter->toolTip(), "Prints page numbers in the footer");
  EXPECT_EQ(print.BitBtn1->text(), "Ok");
  EXPECT_TRUE(print.BitBtn1->isDefault());
  EXPECT_EQ(print.BitBtn2->text(), "Cancel");
}

TEST_F(ViewerWindow, FirstZoomAndZoomSteps) {
  std::string file = Fixture("zoom.qff", 1);
  {
    // With no file loaded, each zoom button only beeps, and Zoom keeps its unloaded value of 66.
    TFaxViewer early;
    early.ZoomInButtonClick();
    early.ZoomOutButtonClick();
    EXPECT_EQ(messages.BeepCount(), 2) << "no step before a load";
    EXPECT_EQ(early.Zoom, 66);
  }
  auto form = Open(file);
  // The half-width auto scale shows the 1728-pixel page 864 wide. In the 594-wide viewer the first
  // Zoom is 50, and its item reads "100%" because each zoom caption is twice its Zoom.
  ASSERT_EQ(form->FaxViewer->width(), 594);
  EXPECT_EQ(form->FaxViewer->PageWidth(), 864);
  EXPECT_EQ(form->Zoom, 50);
  EXPECT_EQ(Checked({form->N25PercentItem, form->N50PercentItem, form->N75PercentItem,
                     form->N100PercentItem}),
            "100%");
  EXPECT_TRUE(PageButtonsHidden(*form));

  // Zoom moves in steps of 25: two steps take 50 to 100, the full size where no scaling is done. A
  // third step at the top only beeps, and the count of 3 includes the two beeps before the load.
  form->ZoomInButtonClick();
  form->ZoomInButtonClick();
  EXPECT_EQ(form->Zoom, 100);
  EXPECT_FALSE(form->FaxViewer->Scaling());
  form->ZoomInButtonClick();
  EXPECT_EQ(form->Zoom, 100);
  EXPECT_EQ(messages.BeepCount(), 3);
  // At 25 the viewer scales, with HorizMult 25 and VertDiv 100. Zooming out from this bottom step
  // beeps, bringing the count to 4.
  form->N25PercentItem->trigger();
  EXPECT_EQ(form->Zoom, 25);
  EXPECT_TRUE(form->FaxViewer->Scaling());
  EXPECT_EQ(form->FaxViewer->HorizMult(), 25u);
  EXPECT_EQ(form->FaxViewer->VertDiv(), 100u);
  form->ZoomOutButtonClick();
  EXPECT_EQ(form->Zoom, 25);
  EXPECT_EQ(messages.BeepCount(), 4);
  EXPECT_EQ(Checked({form->N25PercentItem, form->N50PercentItem, form->N75PercentItem,
                     form->N100PercentItem}),
            "50%");

  // A viewer only 200 wide gets a first zoom of about 34. That falls to the lowest step, 25,
  // without any message box.
  TFaxViewer narrow;
  narrow.FaxViewer->setFixedWidth(200);
  narrow.FileToView = file;
  narrow.show();
  QApplication::processEvents();
  EXPECT_EQ(narrow.Zoom, 25) << "200 / 864 * 150 = 34";
  EXPECT_TRUE(narrow.N25PercentItem->isChecked());
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(ViewerWindow, StatusLineAndBadFiles) {
  auto titled = Open(Fixture("four.qff", 4), "Fax printout");
  EXPECT_TRUE(PageButtonsShown(*titled));
  EXPECT_EQ(titled->StatusPanel->text(), "Fax printout: Page 1 of 4");
  titled->NextButton->click();
  EXPECT_EQ(titled->StatusPanel->text(), "Fax printout: Page 2 of 4");
  // The screenshot is saved only when QV_SCREENSHOT_DIR is set; otherwise Snap does nothing.
  qvtest::Snap(*titled, "viewer");
  titled->LastButton->click();
  EXPECT_EQ(titled->StatusPanel->text(), "Fax printout: Page 4 of 4");

  auto plain = Open(Fixture("four2.qff", 4));
  EXPECT_EQ(plain->StatusPanel->text(), "Page 1 of 4");

  // The box names the file and what is wrong with it.
  std::string text = fxtest::Scratch("note.txt");
  // One file is plain text, so it is not a QFF file at all. The other is a real fax cut by 3
  // bytes, so its only page runs past the end of the file.
  fxtest::WriteBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
  std::string cut = Fixture("cut.qff", 1);
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 3);
  const struct {
    std::string file, box;
  } bads[] = {
      {text, "Error opening fax file\n" + text + ": File is not an QFF file"},
      {cut, "Error opening fax file\n" + cut + ": page 1 of 1 runs past the end of the file"},
  };
  for (const auto &b : bads) {
    // Records are cleared for each file so that Boxes() holds only the box for that file.
    messages.Records.clear();
    auto bad = Open(b.file);
    EXPECT_EQ(bad->StatusPanel->text(), "No file loaded");
    EXPECT_TRUE(bad->FaxViewer->FileName().empty());
    EXPECT_TRUE(PageButtonsHidden(*bad));
    ASSERT_EQ(messages.Boxes().size(), 1u);
    EXPECT_EQ(messages.Boxes()[0].Text, b.box);
  }

  // The error handler is called directly: the box shows the bare code whatever page is showing.
  plain->FaxViewerViewerError(-1003);
  EXPECT_EQ(messages.Boxes().back().Text, "Viewer error -1003");
}

TEST_F(ViewerWindow, PrintDialogRangeCheck) {
  TPrePrintForm form;
  // The dialog is shown only for the screenshot and hidden again, so the clicks below act on a
  // dialog that is not visible.
  if (qvtest::ShotsDir()) {
    qvtest::Snap(form, "print dialog");
    form.hide();
  }
  // From 3 is later than To 2, so Ok beeps and leaves result at 0. Once ToPage is disabled, as for
  // a single page, the same values are accepted with 1.
  form.FromPage->setValue(3);
  form.ToPage->setValue(2);
  form.BitBtn1->click();
  EXPECT_EQ(form.result(), 0) << "stays open";
  EXPECT_EQ(messages.BeepCount(), 1);
  form.ToPage->setEnabled(false);
  form.BitBtn1->click();
  EXPECT_EQ(form.result(), 1);

  TPrePrintForm cancelled;
  // A reject, as from Escape, gives the same 2 as the Cancel button, which is the value the
  // fixture's hook returns for cancelled dialogs.
  static_cast<QDialog &>(cancelled).reject();
  EXPECT_EQ(cancelled.result(), 2) << "Escape counts as Cancel";
}

// The pictures of pdf, extracted by poppler, each equal to its page of fax.
void ExpectPdfPagesAre(const fs::path &pdf, const std::string &fax,
                       std::initializer_list<uint32_t> pages) {
  // The static counter gives each call its own prefix. pdfimages writes prefix-000.png,
  // prefix-001.png and so on, one picture per printed page in order.
  static int calls = 0;
  std::string prefix = fxtest::Scratch("printed" + std::to_string(++calls));
  ASSERT_EQ(fxtest::RunProgram({"pdfimages", "-png", pdf.string(), prefix}), 0);
  int n = 0;
  for (uint32_t page : pages) {
    char png[32];
    std::snprintf(png, sizeof png, "-%03d.png", n++);
    // The fax page is unpacked with double height, because a normal-resolution page prints with
    // each row doubled, and it must then match the extracted picture pixel for pixel.
    std::string unpacked =
        viewtest::UnpackedPbm(fax, page, "unpacked.pbm", faximage::asDoubleHeight);
    EXPECT_EQ(viewtest::PixelsDiffering(unpacked, prefix + png), "0") << "page " << page;
  }
  // to_string(1000 + n).substr(1) pads n to three digits; after three pages it names
  // prefix-003.png, which must not exist.
  EXPECT_FALSE(fs::exists(prefix + "-" + std::to_string(1000 + n).substr(1) + ".png"))
      << "no more pictures";
}

TEST_F(ViewerWindow, PrintsTheWholeFaxWithHeaderAndFooter) {
  std::string fax = Fixture("three.qff", 3);
  auto form = Open(fax);
  // The dialog opens with the whole fax as its range (To 3, at most 3). Returning 1 presses Ok
  // with the header, footer and stretch options ticked.
  answer = [](TPrePrintForm &f) {
    EXPECT_TRUE(f.FromPage->isEnabled());
    EXPECT_EQ(f.ToPage->value(), 3);
    EXPECT_EQ(f.ToPage->maximum(), 3);
    f.PrintHeader->setChecked(true);
    f.PrintFooter->setChecked(true);
    f.StretchToFit->setChecked(true);
    return 1;
  };
  form->Printbutton->click();
  auto pdfs = Pdfs(pdfFolder);
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(PdfPages(pdfs[0]), 3);
  // pdftotext on page 2 alone proves that the header text and the footer's "Page: $P of $N" are
  // filled in on every page, not just the first.
  std::string page2 = RunTool({"pdftotext", "-f", "2", "-l", "2", pdfs[0].string(), "-"});
  EXPECT_NE(page2.find("To: Ann Weber"), std::string::npos) << page2;
  EXPECT_NE(page2.find("Page: 2 of 3"), std::string::npos) << page2;
  ExpectPdfPagesAre(pdfs[0], fax, {1, 2, 3});
  EXPECT_TRUE(form->PrintRangeSet);
  EXPECT_TRUE(messages.Boxes().empty());

  // The options ticked in the dialog were saved, so reading them back sets all three.
  LoadPrintOptions();
  EXPECT_TRUE(AppSettings.PrintHeader && AppSettings.PrintFooter && AppSettings.PrintStretch);
}

TEST_F(ViewerWindow, PrintsTheCurrentPageAndKeepsTheRange) {
  std::string fax = Fixture("five.qff", 5);
  auto form = Open(fax);
  form->NextButton->click();
  form->NextButton->click();
  // After two Nexts the current page is 3. The single-page dialog fixes From and To at 3 and
  // disables the four-to-a-page box, so the tick below has no effect.
  answer = [](TPrePrintForm &f) {
    EXPECT_FALSE(f.FromPage->isEnabled());
    EXPECT_FALSE(f.PrintMultiPage->isEnabled());
    EXPECT_EQ(f.FromPage->value(), 3);
    EXPECT_EQ(f.ToPage->value(), 3);
    f.PrintMultiPage->setChecked(true); // ignored for one page
    f.PrintHeader->setChecked(false);
    f.PrintFooter->setChecked(true);
    return 1;
  };
  form->PrintSinglePageButton->click();
  auto pdfs = Pdfs(pdfFolder);
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(PdfPages(pdfs[0]), 1);
  EXPECT_NE(RunTool({"pdftotext", pdfs[0].string(), "-"}).find("Page: 3 of 5"), std::string::npos);
  ExpectPdfPagesAre(pdfs[0], fax, {3});
  // After the single-page print the printer's range goes back to the whole fax, 1 to 5, so the
  // next whole print starts from it.
  EXPECT_EQ(form->FaxPrinter->FromPage(), 1);
  EXPECT_EQ(form->FaxPrinter->ToPage(), 5);

  answer = [](TPrePrintForm &f) {
    EXPECT_EQ(f.FromPage->value(), 1);
    EXPECT_EQ(f.ToPage->value(), 5);
    f.PrintMultiPage->setChecked(true);
    return 1;
  };
  form->Printbutton->click();
  pdfs = Pdfs(pdfFolder);
  ASSERT_EQ(pdfs.size(), 2u);
  // Five fax pages at four to a sheet print as 4 + 1, which makes two PDF pages.
  EXPECT_EQ(PdfPages(pdfs[1]), 2) << "four to a sheet";
}

TEST_F(ViewerWindow, CancelSavesTheOptionsAndPrintsNothing) {
  auto form = Open(Fixture("two.qff", 2));
  answer = [](TPrePrintForm &f) {
    f.PrintHeader->setChecked(false);
    f.PrintMultiPage->setChecked(true);
    // The dialog is cancelled after the changes, and the options are saved all the same.
    return 2;
  };
  form->Printbutton->click();
  EXPECT_TRUE(Pdfs(pdfFolder).empty());
  // AppSettings is reset first, so the values checked can only come from what was saved, not from
  // memory.
  AppSettings = TAppSettings{};
  LoadPrintOptions();
  EXPECT_TRUE(AppSettings.PrintMultiPage);
  EXPECT_FALSE(AppSettings.PrintHeader);
}

TEST_F(ViewerWindow, NoPrintersDisablesThePrintButtons) {
  // With a service that lists no printers, all three print buttons are disabled, while viewing
  // controls such as zoom stay usable.
  TFixedPrinterService none({});
  SetPrinterService(&none);
  auto form = Open(Fixture("one.qff", 1));
  EXPECT_FALSE(form->Printbutton->isEnabled());
  EXPECT_FALSE(form->PrintSinglePageButton->isEnabled());
  EXPECT_FALSE(form->PrinterSetupButton->isEnabled());
  EXPECT_TRUE(form->ZoomInButton->isEnabled());
}

// With no printer installed the fax still prints: into a PDF file the user names
// before each print, or the one named in the printer set-up, which then holds.
TEST_F(ViewerWindow, WithNoPrinterAFaxPrintsIntoAPdfFile) {
  TQtPrinterService none(QStringList{}, -1);
  SetPrinterService(&none);
  faximage::SetFaxPrinterProvider(&none);
  std::vector<QString> proposed;
  QString reply;
  // The file question is replaced: each proposed name is recorded and reply is returned. reply is
  // still empty for the first print, which counts as cancelling it.
  none.AskPdfFile = [&](QWidget *, const QString &name) {
    proposed.push_back(name);
    return reply;
  };
  std::string fax = Fixture("FAX00007.QFF", 3);
  auto form = Open(fax);
  for (QWidget *b : {form->Printbutton, form->PrintSinglePageButton, form->PrinterSetupButton})
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  answer = [](TPrePrintForm &) { return 1; };

  // Cancelled file question: nothing printed, nothing said.
  QTest::mouseClick(form->Printbutton, Qt::LeftButton);
  ASSERT_EQ(proposed.size(), 1u);
  // The first proposal is the fax's own name with .pdf instead of .QFF, in the home folder.
  EXPECT_EQ(QFileInfo(proposed[0]).fileName(), "FAX00007.pdf");
  EXPECT_EQ(QFileInfo(proposed[0]).absolutePath(), QDir::homePath());

  const std::string folder = fxtest::Scratch("mine");
  fs::create_directories(folder);
  // A reply without an extension still produces a file ending in .pdf.
  reply = QString::fromStdString(folder + "/whole");
  QTest::mouseClick(form->Printbutton, Qt::LeftButton);
  ASSERT_TRUE(fs::exists(folder + "/whole.pdf")) << "the extension is added";
  EXPECT_EQ(PdfPages(folder + "/whole.pdf"), 3);
  ExpectPdfPagesAre(folder + "/whole.pdf", fax, {1, 2, 3});

  reply = QString::fromStdString(folder + "/page.pdf");
  QTest::mouseClick(form->PrintSinglePageButton, Qt::LeftButton);
  // Each print asks again, which makes the third question here. It proposes the folder of the file
  // last chosen.
  ASSERT_EQ(proposed.size(), 3u) << "asked again for the next print";
  EXPECT_EQ(QFileInfo(proposed[2]).absolutePath().toStdString(), folder) << "the folder last used";
  EXPECT_EQ(PdfPages(folder + "/page.pdf"), 1);

  // The set-up's own dialog offers the file and names it for the prints that follow.
  const std::string named = folder + "/named.pdf";
  // Set-up's print dialog is replaced by one that checks for PDF output and names the file. The
  // previous runner is put back right after the one click that needs it.
  auto previous = faximage::TQfxFaxPrinter::SetPrintDialogRunner([&](QPrintDialog &d) {
    EXPECT_EQ(d.printer()->outputFormat(), QPrinter::PdfFormat);
    d.printer()->setOutputFileName(QString::fromStdString(named));
    return int(QDialog::Accepted);
  });
  QTest::mouseClick(form->PrinterSetupButton, Qt::LeftButton);
  faximage::TQfxFaxPrinter::SetPrintDialogRunner(previous);
  QTest::mouseClick(form->Printbutton, Qt::LeftButton);
  EXPECT_EQ(proposed.size(), 3u) << "no question once the set-up named the file";
  EXPECT_EQ(PdfPages(named), 3);
  EXPECT_TRUE(messages.Boxes().empty());
  // The services are pointed back at the fixture's printers so that nothing refers to the local
  // none once it is gone.
  SetPrinterService(printers.get());
  faximage::SetFaxPrinterProvider(printers.get());
}

// The first PCX picture of a DCX file, written alone.
std::string FirstDcxPage(const std::string &dcx) {
  // A DCX file starts with little-endian 32-bit words: the signature 987654321, then the offset of
  // each page, ending with 0. With one page, word 4 is that page's offset and word 8 is 0.
  std::vector<uint8_t> bytes = fxtest::ReadBytes(dcx);
  EXPECT_GE(bytes.size(), 12u);
  if (bytes.size() < 12)
    return {};
  auto word = [&](size_t at) { return platform::GetLE32(&bytes[at]); };
  EXPECT_EQ(word(0), 987654321u) << "DCX signature";
  uint32_t first = word(4);
  EXPECT_EQ(word(8), 0u) << "one page";
  EXPECT_LT(first, bytes.size());
  std::string pcx = fxtest::Scratch("dcxpage.pcx");
  // min clamps an offset past the end to the file size, so a bad offset writes an empty picture
  // instead of reading out of range.
  fxtest::WriteBytes(pcx, std::vector<uint8_t>(
                              bytes.begin() + std::min<size_t>(first, bytes.size()), bytes.end()));
  return pcx;
}

// A picture through netpbm's pcxtoppm.
std::string PcxToPpm(const std::string &pcx) {
  // pcxtoppm's output goes into <pcx>.ppm, and anything it reports as an error is shown if it
  // fails.
  std::string ppm = pcx + ".ppm";
  std::string errors;
  EXPECT_EQ(fxtest::RunProgram({"pcxtoppm", pcx}, &errors, ppm), 0) << errors;
  return ppm;
}

TEST_F(ViewerWindow, APrinterPickedInTheSetUpBecomesTheSelection) {
  viewtest::TPickingPrinters two;
  SetPrinterService(&two);
  faximage::SetFaxPrinterProvider(&two);
  auto form = Open(Fixture("setup.qff", 3));
  // The set-up dialog is answered Rejected, then Accepted twice. Any further showing is rejected.
  std::vector<int> answers = {QDialog::Rejected, QDialog::Accepted, QDialog::Accepted};
  size_t shown = 0;
  auto previous = faximage::TQfxFaxPrinter::SetPrintDialogRunner([&](QPrintDialog &d) {
    EXPECT_EQ(d.printer(), &two.Printer());
    EXPECT_EQ(d.maxPage(), 3);
    return shown < answers.size() ? answers[shown++] : int(QDialog::Rejected);
  });
  form->PrinterSetupButton->click();
  // A cancelled set-up leaves the printer at index 0, yet the print range is still set.
  EXPECT_EQ(two.PrinterIndex(), 0) << "cancelled";
  EXPECT_TRUE(form->PrintRangeSet);
  form->PrinterSetupButton->click();
  EXPECT_EQ(two.PrinterIndex(), 1) << "Inkjet picked";
  // Accepting with a printer name the service does not list leaves the index at 1.
  two.Picked = "Plotter";
  form->PrinterSetupButton->click();
  EXPECT_EQ(two.PrinterIndex(), 1) << "a printer no longer there changes nothing";
  faximage::TQfxFaxPrinter::SetPrintDialogRunner(previous);
  EXPECT_EQ(shown, 3u);
  EXPECT_EQ(two.Chosen, 2);
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(ViewerWindow, ExportsTheCurrentPage) {
  std::string fax = Fixture("export.qff", 2);
  auto form = Open(fax);
  form->NextButton->click();
  // The two pages are first shown to differ, so a match with page 2 proves that the current page
  // was exported and not the first.
  std::string page2 = viewtest::UnpackedPbm(fax, 2, "export2.pbm", faximage::asNone);
  ASSERT_NE(viewtest::PixelsDiffering(
                page2, viewtest::UnpackedPbm(fax, 1, "export1.pbm", faximage::asNone)),
            "0")
      << "the pages tell apart";
  struct Case {
    QAction *item;
    const char *file;
    const char *filter;
    std::function<std::string(const std::string &)> picture;
  };
  // Each format's save dialog offers only its own filter. The written file is turned back into a
  // picture that can be compared: BMP as it is, PCX through pcxtoppm, and DCX through its first
  // PCX page.
  for (const Case &c :
       {Case{form->ExportasBMPFile1, "page.bmp", "BMP File (*.BMP *.bmp)",
             [](const std::string &f) { return f; }},
        Case{form->ExportasPCXFile1, "page.pcx", "PCX File (*.PCX *.pcx)", PcxToPpm},
        Case{form->ExportthispageasDCXFile1, "page.dcx", "DCX File (*.DCX *.dcx)",
             [](const std::string &f) { return PcxToPpm(FirstDcxPage(f)); }}}) {
    std::string out = fxtest::Scratch(c.file);
    auto previous = TFaxViewer::SetSaveDialogRunner([&](QFileDialog &d) {
      EXPECT_EQ(d.nameFilters(), QStringList{c.filter});
      d.selectFile(QString::fromStdString(out));
      return int(QDialog::Accepted);
    });
    c.item->trigger();
    TFaxViewer::SetSaveDialogRunner(previous);
    // ImageMagick's identify gives the width and depth: 1728 pixels at 1 bit for every format.
    std::string id = RunTool({"identify-im6.q16", "-format", "%w %z|", out});
    EXPECT_EQ(id, "1728 1|") << c.file;
    EXPECT_EQ(viewtest::PixelsDiffering(page2, c.picture(out)), "0") << c.file;
  }
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(ViewerWindow, AFailedPrintIsReportedAndLeavesNoPdf) {
  std::string fax = Fixture("spoilt2.qff", 3);
  auto form = Open(fax);
  std::vector<uint8_t> bytes = fxtest::ReadBytes(fax);
  // The file is cut to two thirds after it was opened, so the print reads past the end on the last
  // page.
  bytes.resize(bytes.size() * 2 / 3);
  fxtest::WriteBytes(fax, bytes);
  answer = [](TPrePrintForm &) { return 1; };
  form->Printbutton->click();
  // The failed job leaves no PDF behind and one box with the read error, and the printer is no
  // longer printing.
  EXPECT_TRUE(Pdfs(pdfFolder).empty());
  ASSERT_EQ(messages.Boxes().size(), 1u) << "the last page cannot be read";
  EXPECT_EQ(messages.Boxes()[0].Text, "Attempt to read beyond end of file");
  EXPECT_FALSE(form->FaxPrinter->Printing());
}

TEST_F(ViewerWindow, APageThatFailsOnAPageChangeIsReported) {
  std::string fax = Fixture("spoilt.qff", 3);
  auto form = Open(fax, "Fax printout");
  // Another program cuts the file short after the first page was shown.
  std::vector<uint8_t> bytes = fxtest::ReadBytes(fax);
  bytes.resize(bytes.size() * 2 / 3);
  fxtest::WriteBytes(fax, bytes);
  // Moving to the cut-off last page fails with viewer error -100 and unloads the file. Status and
  // page buttons then read as for a file that never loaded.
  form->LastButton->click();
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].Text, "Viewer error -100") << "read past the end";
  EXPECT_EQ(form->StatusPanel->text(), "No file loaded");
  EXPECT_TRUE(PageButtonsHidden(*form));
  // With no file left, paging to the first page opens no further box.
  form->FirstButtonClick();
  EXPECT_EQ(messages.Boxes().size(), 1u) << "nothing left to page through";
}

TEST_F(ViewerWindow, PlacementSavedAtCloseAndRestored) {
  {
    auto form = Open(Fixture("place.qff", 1));
    // Closing saves the geometry into QV.INI, which SetUp removed, and a new viewer reads it back.
    form->setGeometry(30, 40, 640, 420);
    form->CloseButton->click();
    EXPECT_FALSE(form->isVisible());
  }
  TFaxViewer again;
  EXPECT_EQ(again.geometry(), QRect(30, 40, 640, 420));
}

} // namespace

namespace {

TEST_F(ViewerWindow, ACloseDuringAPrintAbortsItAndClosesAfterwards) {
  auto form = Open(Fixture("closing.qff", 3));
  TFaxViewer *window = form.get();
  bool closedWhilePrinting = false;
  // OnNextPage runs for each printed page. The guard makes the close happen only while a job is
  // running, and the window is then still visible because the close waits for the job.
  window->FaxPrinter->OnNextPage = [&](faximage::TQfxCustomFaxPrinter &, uint16_t, uint16_t) {
    if (!window->FaxPrinter->Printing())
      return;
    window->close();
    closedWhilePrinting = window->isVisible();
  };
  answer = [](TPrePrintForm &) { return 1; };
  window->Printbutton->click();
  EXPECT_TRUE(closedWhilePrinting) << "the window waits for the job";
  // The aborted job leaves no PDF. The deferred close only finishes once events are processed.
  EXPECT_TRUE(Pdfs(pdfFolder).empty());
  QApplication::processEvents();
  EXPECT_FALSE(window->isVisible());
}

} // namespace
