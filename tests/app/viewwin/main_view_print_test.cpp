// Viewing and printing the selected fax from the main window: cover and body
// together, descriptions, missing files, print options, aborts and closing.
#include "app/app_utils.h"
#include "app/fax_records.h"
#include "app/fax_tables.h"
#include "app/qt/qt_printer_service.h"
#include "app/settings.h"
#include "app_ui/fax_viewer_form.h"
#include "app_ui/main_screen.h"
#include "app_ui/pre_print_form.h"
#include "faximage/qt/fax_printer_status_form.h"
#include "platform/date_time.h"
#include "platform/desktop_services.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_message_service.h"
#include "tests/app/support/program_fixture.h"
#include "tests/app/viewwin/picking_printers.h"
#include "tests/app/viewwin/support.h"
#include "tests/common/file_limit_child.h"
#include "tests/common/screenshot.h"
#include "tests/faximage/support/fax_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace app;
using namespace viewtest;
namespace fs = std::filesystem;

namespace {

// Fixture for the view and print commands. Message boxes are recorded rather than shown, and every
// modal dialog goes through `answer`. Printers print into this test's own PDF folder, chosen
// through QV_PRINT_TO_PDF. In these tests a pre-print form answered 1 prints and one answered 2
// does not.
struct MainViewPrint : ::testing::Test {
  platform::TScriptedMessageService messages;
  platform::TMessageServiceScope scope{messages};
  std::unique_ptr<TQtPrinterService> printers;
  std::string pdfFolder;
  platform::TModalRunHook previousHook;
  // The default answer of 2 closes any dialog without printing. Tests replace it to inspect a
  // dialog or fill it in before answering.
  std::function<int(QDialog &)> answer = [](QDialog &) { return 2; };
  std::unique_ptr<TMainScreen> screen;

  void SetUp() override {
    qvtest::FreshProgramFolder("[Modem]\nComPort=2\n");
    // The counter gives each test in the process its own folder (mainpdf1, mainpdf2, ...), so
    // Pdfs(pdfFolder) sees only the files this test printed.
    static int n = 0;
    pdfFolder = fxtest::Scratch("mainpdf" + std::to_string(++n));
    setenv("QV_PRINT_TO_PDF", pdfFolder.c_str(), 1);
    printers = std::make_unique<TQtPrinterService>();
    // The program's printer service and the fax printer provider are both set to the same object.
    // A test that swaps them must put these back before its own service goes out of scope.
    SetPrinterService(printers.get());
    faximage::SetFaxPrinterProvider(printers.get());
    // The hook looks up `answer` only when a dialog runs, so a test can reassign `answer` at any
    // point. The hook in place before is kept for TearDown.
    previousHook = platform::SetModalRunHook([this](QDialog &d) { return answer(d); });
    // The short time format "%H.%M" is why the stored time "07:45" is expected back as "07.45" in
    // the descriptions test.
    platform::SetDateTimeFormats({"%d.%m.%Y", "%H:%M:%S", "%H.%M"});
    CreateFaxDirs();
    screen = std::make_unique<TMainScreen>();
    // The screen is owned by the unique_ptr, so a close() (as in the close-during-print test) must
    // only hide it. With WA_DeleteOnClose left on, Qt would delete it a second time.
    screen->setAttribute(Qt::WA_DeleteOnClose, false);
    screen->show();
    // The screen's first activation must be over before a test runs; otherwise the fixture gives
    // up after 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->FirstActivation; }, 5000));
    // Boxes from start-up are dropped, so tests count only the boxes their own commands raise.
    messages.Records.clear();
  }
  void TearDown() override {
    // The screen is destroyed first, while the modal hook and printer services it used are still
    // in place.
    screen.reset();
    platform::SetModalRunHook(previousHook);
    faximage::SetFaxPrinterProvider(nullptr);
    SetPrinterService(nullptr);
  }

  static TOutgoingFaxRecord Outgoing(const std::string &doc, const std::string &cover) {
    TOutgoingFaxRecord r;
    r.recipient = "Ann Weber";
    r.faxDoc = doc;
    r.faxCover = cover;
    return r;
  }
  // Appends and posts the record, then switches to the outgoing tab so the commands act on that
  // table. An ASSERT here ends only this helper, not the calling test.
  void AddOutgoing(const TOutgoingFaxRecord &r) {
    screen->FaxTable.Append();
    WriteOutgoingRecord(screen->FaxTable, r);
    screen->FaxTable.Post();
    screen->TabSet1->setCurrentIndex(0);
    ASSERT_EQ(screen->NoteBook->currentIndex(), 0);
  }
  void AddOutgoing(const std::string &doc, const std::string &cover) {
    AddOutgoing(Outgoing(doc, cover));
  }
  // The description line the view command gives the viewer window.
  std::string ViewedDescription() {
    std::string description = "(no viewer)";
    answer = [&](QDialog &d) {
      if (auto *viewer = dynamic_cast<TFaxViewer *>(&d))
        description = viewer->PrintHeaderText;
      return 2;
    };
    screen->mnuViewPrintClick();
    return description;
  }
  // The padded sender is expected back trimmed ("From: OFFICE FAX"). The default time "9h30" is
  // not a time and is shown as stored.
  void AddReceived(const std::string &file, const std::string &timeRec = "9h30") {
    TReceivedFaxRecord r;
    r.from = "  OFFICE FAX ";
    r.dateRec = {2024, 12, 31};
    r.timeRec = timeRec;
    r.faxFile = file;
    screen->RecTable.Append();
    WriteReceivedRecord(screen->RecTable, r);
    screen->RecTable.Post();
    screen->TabSet1->setCurrentIndex(1);
    ASSERT_EQ(screen->NoteBook->currentIndex(), 1);
  }
};

TEST_F(MainViewPrint, ViewsCoverAndBodyAsOneFaxAndLeavesNoTemporaryFile) {
  // A 1-page cover and a 2-page body must join into one 3-page file: page 3 decodes, page 4 does
  // not.
  WriteFax(GetSendDir() + "COV00001.QFF", 10, 1);
  WriteFax(GetSendDir() + "FAX00001.QFF", 20, 2);
  AddOutgoing("FAX00001.QFF", "COV00001.QFF");
  int views = 0;
  answer = [&](QDialog &d) {
    auto *viewer = dynamic_cast<TFaxViewer *>(&d);
    EXPECT_NE(viewer, nullptr);
    if (!viewer)
      return 2;
    ++views;
    EXPECT_EQ(viewer->PrintHeaderText, "To: Ann Weber             Sent: not sent");
    EXPECT_EQ(viewer->StatusTitle, "Fax printout");
    EXPECT_EQ(screen->Status->text(), "Loading viewer...");
    // While the viewer is open, the joined copy is the only temporary file; it is gone once the
    // command returns.
    EXPECT_EQ(TempFiles(), 1);
    EXPECT_EQ(fxtest::DecodeRows(viewer->FileToView, 3).rc, 0);
    EXPECT_NE(fxtest::DecodeRows(viewer->FileToView, 4).rc, 0);
    // Page 1 of the joined file matches the cover's page 1, and page 3 matches the body's page 2,
    // so the cover comes first.
    EXPECT_TRUE(fxtest::DecodeRows(viewer->FileToView, 1).rows ==
                fxtest::DecodeRows(GetSendDir() + "COV00001.QFF", 1).rows);
    EXPECT_TRUE(fxtest::DecodeRows(viewer->FileToView, 3).rows ==
                fxtest::DecodeRows(GetSendDir() + "FAX00001.QFF", 2).rows);
    return 2;
  };
  screen->mnuViewPrintClick();
  EXPECT_EQ(views, 1);
  EXPECT_EQ(TempFiles(), 0);
  EXPECT_EQ(screen->Status->text(), "");
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(MainViewPrint, DescriptionsOfStoredDatesAndTimes) {
  WriteFax(GetSendDir() + "FAX00001.QFF", 20, 1);
  WriteFax(GetReceiveDir() + "REC00001.QFF", 10, 1);
  using namespace std::chrono;
  year_month_day old{floor<days>(system_clock::now()) - days(2500)};
  char date[16];
  std::snprintf(date, sizeof date, "%02u.%02u.%04d", unsigned(old.day()), unsigned(old.month()),
                int(old.year()));
  TOutgoingFaxRecord sent = Outgoing("FAX00001.QFF", "");
  sent.dateSent = {int(old.year()), int(unsigned(old.month())), int(unsigned(old.day()))};
  sent.timeSent = "25:99";
  AddOutgoing(sent);
  EXPECT_EQ(ViewedDescription(),
            std::string("To: Ann Weber             Sent: ") + date + " at ???");

  AddReceived("REC00001.QFF", "07:45");
  EXPECT_EQ(ViewedDescription(), "From: OFFICE FAX             Received: 31.12.2024 at 07.45");
  AddReceived("REC00001.QFF", "9h30");
  EXPECT_EQ(ViewedDescription(), "From: OFFICE FAX             Received: 31.12.2024 at 9h30")
      << "a time that is no time shown as stored";
  EXPECT_TRUE(messages.Boxes().empty());
}

// The box names the file that is missing, or that is there but no fax file
// (then it says so, not that the file is missing), and why; a fax whose body
// is gone or damaged is not shown or printed as its cover alone.
TEST_F(MainViewPrint, MissingAndDamagedFilesAreReported) {
  WriteFax(GetSendDir() + "COV00002.QFF", 10, 1);
  WriteFax(GetSendDir() + "FAX00003.QFF", 10, 1);
  // 300 bytes of 'x' carry no fax signature, so the file exists but is reported as not being a QFF
  // file.
  fxtest::WriteBytes(GetSendDir() + "FAX00002.QFF", std::vector<uint8_t>(300, 'x'));
  WriteFax(GetReceiveDir() + "REC00002.QFF", 10, 2);
  // Cutting 5 bytes off the 2-page fax leaves page 2 running past the end of the file.
  fs::resize_file(GetReceiveDir() + "REC00002.QFF",
                  fs::file_size(GetReceiveDir() + "REC00002.QFF") - 5);
  // A missing or damaged file must stop both commands before any viewer or pre-print form opens.
  answer = [](QDialog &) {
    ADD_FAILURE() << "no window for a missing file";
    return 2;
  };
  const std::string missing = "Error - fax file missing\n", damaged = "Error opening fax file\n",
                    notFound = ": File not found";
  struct Case {
    const char *what;
    std::function<void()> add;
    std::string box;
  };
  // Each case runs View and then Print, so exactly two boxes with identical text are expected. The
  // name "../QV.INI" is reported with the receive folder in front of it, just as stored.
  for (const Case &c :
       {Case{"deleted received file", [&] { AddReceived("REC00009.QFF"); },
             missing + GetReceiveDir() + "REC00009.QFF" + notFound},
        Case{"not a bare name", [&] { AddReceived("../QV.INI"); },
             missing + GetReceiveDir() + "../QV.INI" + notFound},
        Case{"received file cut in its last page", [&] { AddReceived("REC00002.QFF"); },
             damaged + GetReceiveDir() + "REC00002.QFF: page 2 of 2 runs past the end of the file"},
        Case{"body with a bad signature", [&] { AddOutgoing("FAX00002.QFF", "COV00002.QFF"); },
             damaged + GetSendDir() + "FAX00002.QFF: File is not an QFF file"},
        Case{"body deleted, cover there", [&] { AddOutgoing("FAX00009.QFF", "COV00002.QFF"); },
             missing + GetSendDir() + "FAX00009.QFF" + notFound},
        Case{"cover deleted, body there", [&] { AddOutgoing("FAX00003.QFF", "COV00009.QFF"); },
             missing + GetSendDir() + "COV00009.QFF" + notFound}}) {
    messages.Records.clear();
    c.add();
    screen->mnuViewPrintClick();
    screen->PrintbuttonClick();
    ASSERT_EQ(messages.Boxes().size(), 2u) << c.what;
    for (const auto &box : messages.Boxes())
      EXPECT_EQ(box.Text, c.box) << c.what;
    EXPECT_EQ(screen->Status->text(), "") << c.what;
    EXPECT_EQ(TempFiles(), 0) << c.what;
  }
  // None of the six cases may leave a PDF behind.
  EXPECT_TRUE(Pdfs(pdfFolder).empty());
}

// Cover and body that cannot be joined for a full disk: the box names the file
// that could not be written and why, and nothing is left of it.
TEST_F(MainViewPrint, AJoinOnAFullDiskSaysWhy) {
  WriteFax(GetSendDir() + "COV00001.QFF", 10, 1);
  WriteFax(GetSendDir() + "FAX00001.QFF", 20, 2);
  AddOutgoing("FAX00001.QFF", "COV00001.QFF");
  answer = [](QDialog &) {
    ADD_FAILURE() << "no window for a fax that cannot be joined";
    return 2;
  };
  {
    // With a 100-byte file size limit, writing the joined Temp00000.QFF in the program folder
    // fails with "File too large". Leaving the block lifts the limit again.
    qvtest::TFileSizeLimitScope full(100);
    screen->mnuViewPrintClick();
  }
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].Text,
            "Error opening fax file\n" + platform::GetAppDir() + "Temp00000.QFF: File too large");
  EXPECT_EQ(TempFiles(), 0);
  // The box as a user sees it, shown again once the disk has room for the picture.
  if (qvtest::ShotsDir()) {
    platform::TQtMessageService real;
    platform::TMessageServiceScope shown{real};
    QTimer::singleShot(0, qApp, [] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        QTest::qWait(100);
        qvtest::Snap(*box, "fax file join full disk");
        QTest::keyClick(box, Qt::Key_Return);
      }
    });
    platform::InfoBox(messages.Boxes()[0].Text);
  }
}

TEST_F(MainViewPrint, PrintsWithTheFooterOnly) {
  WriteFax(GetReceiveDir() + "REC00001.QFF", 10, 3);
  // The record's name is stored in lower case, while the file was written as REC00001.QFF.
  AddReceived("rec00001.qff");
  answer = [](QDialog &d) {
    auto *form = dynamic_cast<TPrePrintForm *>(&d);
    EXPECT_NE(form, nullptr);
    if (!form)
      return 2;
    // The to-page starts at the last page and cannot go past it, so both are 3 for a 3-page fax.
    EXPECT_EQ(form->ToPage->value(), 3);
    EXPECT_EQ(form->ToPage->maximum(), 3);
    form->PrintHeader->setChecked(false);
    form->PrintFooter->setChecked(true);
    return 1;
  };
  screen->PrintbuttonClick();
  auto pdfs = Pdfs(pdfFolder);
  ASSERT_EQ(pdfs.size(), 1u);
  // Page 1 carries the footer caption "Page: $P of $N" filled in as "Page: 1 of 3". With the
  // header unchecked, the sender's name does not appear.
  std::string page1 = RunTool({"pdftotext", "-f", "1", "-l", "1", pdfs[0].string(), "-"});
  EXPECT_NE(page1.find("Page: 1 of 3"), std::string::npos) << page1;
  EXPECT_EQ(page1.find("OFFICE"), std::string::npos) << page1;
  EXPECT_TRUE(messages.Boxes().empty());
}

// The options the form held are stored even when it is cancelled: resetting the setting and
// loading again brings back true.
TEST_F(MainViewPrint, CancelStoresTheOptionsAndPrintsNothing) {
  WriteFax(GetReceiveDir() + "REC00001.QFF", 10, 1);
  AddReceived("REC00001.QFF");
  answer = [](QDialog &d) {
    auto *form = dynamic_cast<TPrePrintForm *>(&d);
    if (form)
      form->PrintMultiPage->setChecked(true);
    return 2;
  };
  screen->PrintbuttonClick();
  EXPECT_TRUE(Pdfs(pdfFolder).empty());
  AppSettings.PrintMultiPage = false;
  LoadPrintOptions();
  EXPECT_TRUE(AppSettings.PrintMultiPage);
}

TEST_F(MainViewPrint, NoPrinterMeansNoDialogs) {
  WriteFax(GetReceiveDir() + "REC00001.QFF", 10, 1);
  AddReceived("REC00001.QFF");
  // An empty printer list. Both the modal hook and the print dialog runner count into `dialogs`,
  // so neither command may open any dialog.
  TFixedPrinterService none({});
  SetPrinterService(&none);
  int dialogs = 0;
  answer = [&](QDialog &) {
    ++dialogs;
    return 2;
  };
  // SetPrintDialogRunner returns the runner it replaces, which is put back right after the two
  // commands.
  auto previous = faximage::TQfxFaxPrinter::SetPrintDialogRunner([&](QPrintDialog &) {
    ++dialogs;
    return int(QDialog::Rejected);
  });
  screen->PrintbuttonClick();
  screen->PrintSetup1Click();
  faximage::TQfxFaxPrinter::SetPrintDialogRunner(previous);
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(Pdfs(pdfFolder).empty());
  // Only SelectPrinter's own message, once for each command.
  ASSERT_EQ(messages.Boxes().size(), 2u);
  for (const auto &box : messages.Boxes())
    EXPECT_EQ(box.Text, "QuorvaFAX cannot find any installed printers.");
}

// With no printer installed, Print asks for a PDF file and Print Setup's dialog
// offers one, which the prints that follow then use.
TEST_F(MainViewPrint, WithNoPrinterPrintAndPrintSetupGoIntoAPdfFile) {
  WriteFax(GetReceiveDir() + "REC00001.QFF", 10, 2);
  AddReceived("REC00001.QFF");
  // A real Qt printer service with no printers. AskPdfFile records the name it is offered and
  // answers with a scratch path.
  TQtPrinterService none(QStringList{}, -1);
  SetPrinterService(&none);
  faximage::SetFaxPrinterProvider(&none);
  const std::string asked = fxtest::Scratch("asked.pdf");
  std::vector<QString> proposed;
  none.AskPdfFile = [&](QWidget *, const QString &name) {
    proposed.push_back(name);
    return QString::fromStdString(asked);
  };
  answer = [](QDialog &d) {
    auto *form = dynamic_cast<TPrePrintForm *>(&d);
    if (form)
      form->PrintFooter->setChecked(true);
    return form ? 1 : 2;
  };
  // The click goes through the button itself, not a direct call of PrintbuttonClick.
  QTest::mouseClick(screen->Printbutton, Qt::LeftButton);
  ASSERT_EQ(proposed.size(), 1u);
  // The proposed PDF name is the fax file's name with ".pdf" in place of ".QFF".
  EXPECT_EQ(QFileInfo(proposed[0]).fileName(), "REC00001.pdf");
  std::string text = RunTool({"pdftotext", asked, "-"});
  EXPECT_NE(text.find("Page: 2 of 2"), std::string::npos) << text;

  const std::string named = fxtest::Scratch("named.pdf");
  // The set-up dialog's printer is already in PDF format. Naming its output file here means the
  // next Print uses that file and does not ask again, so `proposed` stays at one.
  auto previous = faximage::TQfxFaxPrinter::SetPrintDialogRunner([&](QPrintDialog &d) {
    EXPECT_EQ(d.printer()->outputFormat(), QPrinter::PdfFormat);
    d.printer()->setOutputFileName(QString::fromStdString(named));
    return int(QDialog::Accepted);
  });
  screen->PrintSetup1->trigger();
  faximage::TQfxFaxPrinter::SetPrintDialogRunner(previous);
  QTest::mouseClick(screen->Printbutton, Qt::LeftButton);
  EXPECT_EQ(proposed.size(), 1u) << "the set-up named the file";
  EXPECT_TRUE(fs::exists(named));
  EXPECT_TRUE(messages.Boxes().empty());
  // The screen is destroyed in TearDown while these are still set, so they must point back to the
  // fixture's printers before `none` goes out of scope.
  SetPrinterService(printers.get());
  faximage::SetFaxPrinterProvider(printers.get());
}

TEST_F(MainViewPrint, PrintSetupSelectsThePrinterPickedInPrintDialog1) {
  TPickingPrinters two;
  SetPrinterService(&two);
  faximage::SetFaxPrinterProvider(&two);
  // The first set-up is cancelled and leaves printer 0 selected; the second is accepted and
  // selects printer 1. Any further dialog is rejected, and `shown` counts exactly two.
  std::vector<int> answers = {QDialog::Rejected, QDialog::Accepted};
  size_t shown = 0;
  auto previous = faximage::TQfxFaxPrinter::SetPrintDialogRunner([&](QPrintDialog &d) {
    EXPECT_EQ(d.objectName(), "PrintDialog1");
    EXPECT_EQ(d.parentWidget(), screen.get());
    EXPECT_EQ(d.printer(), &two.Printer());
    return shown < answers.size() ? answers[shown++] : int(QDialog::Rejected);
  });
  screen->PrintSetup1Click();
  EXPECT_EQ(two.PrinterIndex(), 0) << "cancelled";
  screen->PrintSetup1Click();
  EXPECT_EQ(two.PrinterIndex(), 1) << "Inkjet picked";
  faximage::TQfxFaxPrinter::SetPrintDialogRunner(previous);
  EXPECT_EQ(shown, 2u);
  EXPECT_EQ(screen->PrintDialog1.Name(), "PrintDialog1");
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(MainViewPrint, AbortInTheStatusWindowLeavesNothing) {
  // Cover plus body make 4 pages. Pressing Abort in the status window while page 2 starts must
  // stop the job there.
  WriteFax(GetSendDir() + "COV00001.QFF", 10, 1);
  WriteFax(GetSendDir() + "FAX00001.QFF", 20, 3);
  AddOutgoing("FAX00001.QFF", "COV00001.QFF");
  answer = [](QDialog &d) { return dynamic_cast<TPrePrintForm *>(&d) ? 1 : 2; };
  std::vector<uint16_t> pages;
  bool statusShown = false;
  screen->qfxFaxPrinter1.OnNextPage = [&](faximage::TQfxCustomFaxPrinter &, uint16_t page,
                                          uint16_t) {
    pages.push_back(page);
    if (page != 2)
      return;
    // An ASSERT inside this callback ends only the callback, not the test.
    EXPECT_EQ(TempFiles(), 1) << "the joined file while printing";
    faximage::TStandardFaxPrinterStatusDisplay *window = screen->QfxFaxPrinterStatus1.Display;
    ASSERT_NE(window, nullptr);
    statusShown = window->isVisible();
    EXPECT_EQ(window->windowTitle(), "Print Status");
    window->fpsAbortButton->click();
  };
  screen->PrintbuttonClick();
  // The callback captures locals by reference, so it is removed before they go out of scope.
  screen->qfxFaxPrinter1.OnNextPage = nullptr;
  EXPECT_TRUE(statusShown);
  EXPECT_EQ(pages, (std::vector<uint16_t>{1, 2}));
  EXPECT_TRUE(Pdfs(pdfFolder).empty());
  EXPECT_EQ(TempFiles(), 0);
  // After the abort, no print job remains, the status window is hidden and the joined file is
  // deleted.
  EXPECT_FALSE(screen->qfxFaxPrinter1.Printing());
  EXPECT_FALSE(screen->QfxFaxPrinterStatus1.Display->isVisible());
  EXPECT_EQ(screen->Status->text(), "");
}

TEST_F(MainViewPrint, TheFaxPrinterIsSetUp) {
  // Defaults the screen gives its fax printer: the header is off and uses 8-point type, the footer
  // numbers the pages, and the status window belongs to the printer.
  EXPECT_EQ(screen->qfxFaxPrinter1.FaxHeader().Caption(), "FILE: $F");
  EXPECT_EQ(screen->qfxFaxPrinter1.FaxFooter().Caption(), "Page: $P of $N");
  EXPECT_FALSE(screen->qfxFaxPrinter1.FaxHeader().Enabled());
  EXPECT_EQ(screen->qfxFaxPrinter1.FaxHeader().Font().PointSize, 8);
  EXPECT_FALSE(screen->qfxFaxPrinter1.MultiPage());
  EXPECT_EQ(screen->qfxFaxPrinter1.StatusDisplay(), &screen->QfxFaxPrinterStatus1);
  EXPECT_EQ(screen->QfxFaxPrinterStatus1.Caption(), "Print Status");
}

TEST_F(MainViewPrint, ACloseDuringAPrintAbortsItAndClosesAfterwards) {
  WriteFax(GetReceiveDir() + "REC00001.QFF", 10, 3);
  AddReceived("REC00001.QFF");
  answer = [](QDialog &d) { return dynamic_cast<TPrePrintForm *>(&d) ? 1 : 2; };
  bool stayedOpen = false;
  screen->qfxFaxPrinter1.OnNextPage = [&](faximage::TQfxCustomFaxPrinter &, uint16_t page,
                                          uint16_t) {
    if (page != 1)
      return;
    // A close asked for while page 1 prints does not hide the window during the job.
    screen->close();
    stayedOpen = screen->isVisible();
  };
  screen->PrintbuttonClick();
  screen->qfxFaxPrinter1.OnNextPage = nullptr;
  EXPECT_TRUE(stayedOpen) << "the window waits for the job";
  EXPECT_TRUE(Pdfs(pdfFolder).empty());
  EXPECT_TRUE(screen->isVisible());
  // The deferred close runs only once events are processed after the print command returns.
  QApplication::processEvents();
  EXPECT_FALSE(screen->isVisible()) << "closed once the print command returned";
}

} // namespace
