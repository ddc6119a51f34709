// The fax printer into PDF and CUPS: its pages, aborts, cut files, the status
// window, and page ranges.
#include "faximage/fax_errors.h"
#include "faximage/qt/fax_printer.h"
#include "faximage/qt/fax_printer_status_form.h"
#include "platform/date_time.h"
#include "platform/tick_source.h"
#include "runtime/errors.h"
#include "tests/faximage/support/fax_support.h"

#include <QLabel>
#include <QPrintDialog>
#include <QPushButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace faximage;
using fxtest::Page;
using fxtest::Row;

namespace {

// Five pages told apart by a block of black bytes at a row of their own.
Page FaxPage(int n, uint32_t bytes = 216, bool fine = true) {
  Page p;
  p.fine = fine;
  // Each page is 240 rows. Page n sets bytes 4..39 in rows 40n..40n+39, so pages 1 to 5 differ
  // only in where their band lies.
  for (int y = 0; y < 240; ++y) {
    Row r(bytes, 0);
    // Every row gets one bit set in its last byte.
    r.back() = 0x01;
    if (y / 40 == n)
      for (int i = 4; i < 40; ++i)
        r[size_t(i)] = 0xFF;
    // Every ninth row also gets a 0x18 byte at (y × 7) mod bytes; for example, row 9 gets it at
    // byte 63.
    if (y % 9 == 0)
      r[size_t((y * 7) % bytes)] = 0x18;
    p.rows.push_back(r);
  }
  return p;
}

// Writes five such pages to a scratch file with zero margins. Rows longer than 216 bytes also
// select converter width 2, which the status test reads back as a wide fax.
std::string FiveFax(const std::string &name, uint32_t bytes = 216) {
  std::vector<Page> pages;
  for (int n = 1; n <= 5; ++n)
    pages.push_back(FaxPage(n, bytes));
  std::string path = fxtest::Scratch(name);
  EXPECT_EQ(fxtest::ConvertPages(pages, path,
                                 [bytes](TFaxConverterData &c) {
                                   SetConverterMargins(c, 0, 0);
                                   if (bytes > 216)
                                     SetConverterWidth(c, 2);
                                 }),
            0);
  return path;
}

// Prints to a PDF file, or with pdf empty to a named CUPS printer.
struct TestPrinter : TFaxPrinterProvider {
  // High resolution mode, with the resolution then fixed by setResolution (150 unless given).
  QPrinter printer{QPrinter::HighResolution};
  TFaxPrinterProvider *previous;
  explicit TestPrinter(const std::string &pdf, int dpi = 150) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setResolution(dpi);
    // Installs itself as the provider the fax printer asks for its QPrinter and keeps the one it
    // replaces. The destructor puts that one back, so instances must end in reverse order of
    // creation.
    previous = SetFaxPrinterProvider(this);
  }
  ~TestPrinter() override { SetFaxPrinterProvider(previous); }
  QPrinter &Printer() override { return printer; }
  // Both accessors return the same QPrinter, so settings made on printer, such as the copy count,
  // reach the job.
  QPrinter &PrinterForJob() override { return printer; }
};

// Holds the wall clock at one instant for its lifetime, so logged times and DateTimeToStr in the
// test agree.
struct FixedClock {
  platform::TFakeTickSource fake;
  platform::TTickSource *previous;
  FixedClock() {
    fake.SetWallNow(std::chrono::system_clock::from_time_t(1700000000));
    previous = platform::SetTickSource(&fake);
  }
  ~FixedClock() { platform::SetTickSource(previous); }
};

// Runs a command and returns the text it captured. The exit status is ignored, so callers check
// only the text.
std::string Output(const std::vector<std::string> &argv) {
  std::string out;
  fxtest::RunProgram(argv, &out);
  return out;
}

} // namespace

TEST(FaxPrinter, CreationTakesTheOwnersStatusAndLog) {
  platform::TComponent owner;
  auto *inner = new platform::TComponent(&owner);
  auto *log = new TQfxFaxPrinterLog(inner); // found depth first
  // Created after the log, the printer finds the log in its owner's tree and links it back to
  // itself.
  auto *printer = new TQfxFaxPrinter(&owner);
  EXPECT_EQ(printer->FaxPrinterLog(), log);
  EXPECT_EQ(log->FaxPrinter, printer);
  EXPECT_EQ(printer->StatusDisplay(), nullptr);
  EXPECT_EQ(printer->FaxHeader().Caption(), "FILE: $F");
  EXPECT_EQ(printer->FaxFooter().Caption(), "PAGE: $P of $N");
  EXPECT_TRUE(printer->FaxHeader().Enabled());
  EXPECT_EQ(printer->PrintScale(), psFitToPage);
  EXPECT_EQ(TQfxCustomFaxPrinter::Caption(), "Qfx Fax Printer");
  // Later arrivals are taken when none is set; removals clear the reference.
  auto *status = new TQfxFaxPrinterStatus(&owner);
  EXPECT_EQ(printer->StatusDisplay(), status);
  EXPECT_EQ(status->FaxPrinter, printer);
  EXPECT_EQ(status->Caption(), "Print Status");
  auto *second = new TQfxFaxPrinterStatus(&owner);
  EXPECT_EQ(printer->StatusDisplay(), status);
  owner.RemoveComponent(status);
  EXPECT_EQ(printer->StatusDisplay(), nullptr);
  delete second;
  // Removing the log from inner, its direct parent rather than owner, also clears the printer's
  // reference.
  inner->RemoveComponent(log);
  EXPECT_EQ(printer->FaxPrinterLog(), nullptr);
}

// A status display or log that ends before its printer, as members of a window
// declared in either order, leaves the printer without it: nothing reads them later.
TEST(FaxPrinter, AStatusOrLogThatEndsFirstIsLetGo) {
  TQfxFaxPrinter printer;
  {
    TQfxFaxPrinterStatus status;
    TQfxFaxPrinterLog log;
    // Setting the display also gives it a back reference to this printer, as the next check shows.
    printer.SetStatusDisplay(&status);
    printer.SetFaxPrinterLog(&log);
    EXPECT_EQ(status.FaxPrinter, &printer);
  }
  // Both were destroyed at the end of the block, before the printer, and the printer no longer
  // points at either.
  EXPECT_EQ(printer.StatusDisplay(), nullptr);
  EXPECT_EQ(printer.FaxPrinterLog(), nullptr);
  // One that belongs to another printer by now leaves this one's alone.
  TQfxFaxPrinterStatus kept;
  printer.SetStatusDisplay(&kept);
  {
    TQfxFaxPrinterStatus other;
    // This display points at the printer without being set as its display, so its destruction must
    // not clear kept.
    other.FaxPrinter = &printer;
  }
  EXPECT_EQ(printer.StatusDisplay(), &kept);
}

TEST(FaxPrinter, PdfPagesAreTheUnpackedPages) {
  std::string fax = FiveFax("FIVE.QFF");
  std::string pdf = fxtest::Scratch("five.pdf");
  TestPrinter out(pdf);
  TQfxFaxPrinter printer;
  printer.SetFileName(fax);
  // The page count is read from the file as soon as the name is set.
  ASSERT_EQ(printer.NumPages(), 5);
  std::vector<TFaxPrintProgress> progress;
  printer.OnFaxPrintStatus = [&](TQfxCustomFaxPrinter &, TFaxPrintProgress p) {
    progress.push_back(p);
  };
  printer.PrintFax();
  // After the job the current page is back to 0.
  EXPECT_EQ(printer.CurrentPage(), 0);
  EXPECT_EQ(progress.front(), ppIdle);
  // After the first idle report, the first page's stages come in this order, and the job ends idle
  // again.
  EXPECT_EQ(std::vector<TFaxPrintProgress>(progress.begin() + 1, progress.begin() + 5),
            (std::vector<TFaxPrintProgress>{ppConverting, ppComposing, ppRendering, ppSubmitting}));
  EXPECT_EQ(progress.back(), ppIdle);

  EXPECT_NE(Output({"pdfinfo", pdf}).find("Pages:           5"), std::string::npos);
  std::string list = Output({"pdfimages", "-list", pdf});
  int oneBit = 0;
  // Counts lines of pdfimages -list with one colour component, one bit per component and unencoded
  // data. Each match moves the search position on by one so it is counted once.
  for (size_t at = 0; (at = list.find("  1   1  image", at)) != std::string::npos; ++at)
    ++oneBit;
  EXPECT_EQ(oneBit, 5) << list;
  ASSERT_EQ(fxtest::RunProgram({"pdfimages", "-png", pdf, fxtest::Scratch("img")}), 0);
  TQfxFaxUnpacker unpacker;
  unpacker.SetInFileName(fax);
  for (uint32_t p = 1; p <= 5; ++p) {
    // Each page is unpacked from the fax and written as a PBM, one row of Stride bytes at a time.
    MonoImage page = unpacker.UnpackPage(p);
    std::vector<Row> rows;
    for (uint32_t y = 0; y < page.Height; ++y)
      rows.emplace_back(page.Bytes.begin() + y * page.Stride,
                        page.Bytes.begin() + (y + 1) * page.Stride);
    std::string pbm = fxtest::Scratch("page" + std::to_string(p) + ".pbm");
    fxtest::WritePbm(pbm, rows, page.Width);
    char png[32];
    // pdfimages numbers its images from 0, so page p is img-(p−1).png.
    std::snprintf(png, sizeof png, "img-%03u.png", p - 1);
    std::string out;
    // The AE metric counts the pixels that differ, so "0" means the PDF image equals the unpacked
    // page.
    fxtest::RunProgram({"compare-im6.q16", "-metric", "AE", pbm, fxtest::Scratch(png), "null:"},
                       &out);
    EXPECT_EQ(out, "0") << "page " << p;
  }
  // Only page 2's text is extracted, so the footer found is that page's own.
  std::string page2 = Output({"pdftotext", "-f", "2", "-l", "2", pdf, "-"});
  EXPECT_NE(page2.find("PAGE: 2 of 5"), std::string::npos) << page2;
  // The header is one line: a long path (a deep checkout) is cut at the sheet's edge.
  EXPECT_NE(page2.find("FILE: " + fax.substr(0, 40)), std::string::npos) << page2;
}

// The PDF is the user's document: it gets a new file's mode under the umask,
// and the print never changes the umask the rest of the program runs under.
TEST(FaxPrinter, PdfFileModeFollowsTheUmask) {
  std::string fax = FiveFax("MODE.QFF");
  // For each mask the file must get 0666 & ~mask: 022 gives 0644, 077 gives 0600 and 002 gives
  // 0664.
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
    std::string pdf = fxtest::Scratch("mode" + std::to_string(mask) + ".pdf");
    TestPrinter out(pdf);
    // umask returns the previous mask, which is restored right after the print.
    const mode_t saved = umask(mask);
    TQfxFaxPrinter printer;
    printer.SetFileName(fax);
    printer.PrintFax();
    // Restoring returns the mask in force until then, which must still be the test's mask after
    // PrintFax.
    const mode_t during = umask(saved);
    struct stat st {};
    ASSERT_EQ(stat(pdf.c_str(), &st), 0) << pdf;
    // Only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << "umask 0" << std::oct << mask;
    EXPECT_EQ(during, mask);
  }
}

TEST(FaxPrinter, AbortFromNextPageLeavesNoPdfAndLogsIt) {
  // The clock is fixed before anything is logged, so the expected lines can be built from
  // DateTimeToStr.
  FixedClock clock;
  std::string fax = FiveFax("ABORT.QFF");
  std::string pdf = fxtest::Scratch("abort.pdf");
  TestPrinter out(pdf);
  platform::TComponent owner;
  // The log is created before the printer so that the printer finds it among the owner's
  // components.
  auto *log = new TQfxFaxPrinterLog(&owner);
  log->SetLogFileName(fxtest::Scratch("FAXPRINT.LOG"));
  auto *printer = new TQfxFaxPrinter(&owner);
  printer->SetFileName(fax);
  std::vector<TFaxPLCode> codes;
  printer->OnFaxPrintLog = [&](TQfxCustomFaxPrinter &, TFaxPLCode c) { codes.push_back(c); };
  std::vector<uint16_t> seen;
  printer->OnNextPage = [&](TQfxCustomFaxPrinter &p, uint16_t cp, uint16_t tp) {
    seen.push_back(cp);
    EXPECT_EQ(tp, 5);
    // A second job, or a new file or range, is refused while this one runs.
    EXPECT_THROW(p.PrintFax(), runtime::EBadArgument);
    EXPECT_THROW(p.SetFileName(fax + "x"), runtime::EBadArgument);
    EXPECT_THROW(p.SetFromPage(2), runtime::EBadArgument);
    EXPECT_THROW(p.SetToPage(2), runtime::EBadArgument);
    // Aborting inside the page 3 callback means no later page is announced and the job logs an
    // abort.
    if (cp == 3)
      p.PrintAbort();
  };
  printer->PrintFax();
  EXPECT_EQ(seen, (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(codes, (std::vector<TFaxPLCode>{plcStart, plcAbort}));
  // The aborted job leaves no PDF at the output path.
  EXPECT_FALSE(fxtest::Exists(pdf));
  std::string when = platform::DateTimeToStr();
  auto bytes = fxtest::ReadBytes(log->LogFileName());
  // Each entry is one line, and the file ends with an empty line after the abort entry.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Printing " + fax + " started at " + when +
                                                         "\nPrinting " + fax + " aborted at " +
                                                         when + "\n\n");
  // The next job runs whole.
  printer->OnNextPage = nullptr;
  // The abort does not carry over to the next job, which logs a finish and writes the PDF.
  printer->PrintFax();
  EXPECT_TRUE(fxtest::Exists(pdf));
  EXPECT_EQ(codes.back(), plcFinish);
}

TEST(FaxPrinter, CutFileFailsWithItsCodeAndNoPdf) {
  FixedClock clock;
  std::string fax = FiveFax("CUT.QFF");
  // Page 3 ends early: its header claims more data than follows.
  TQffFileHeader header;
  ASSERT_EQ(ReadQffHeader(fax, header), 0);
  uint64_t page3 = 0;
  {
    TQffPageHeader p1, p2;
    ASSERT_EQ(ReadQffPageHeader(fax, 1, p1), 0);
    ASSERT_EQ(ReadQffPageHeader(fax, 2, p2), 0);
    // Page 3's header starts after the first page offset, the two earlier page headers and their
    // data.
    page3 = header.FirstPageOffset + 2 * qffPageHeaderSize + p1.DataLength + p2.DataLength;
  }
  auto bytes = fxtest::ReadBytes(fax);
  // Keeps page 3's header and only 40 bytes of its data.
  bytes.resize(size_t(page3 + qffPageHeaderSize + 40));
  fxtest::WriteBytes(fax, bytes);
  std::string pdf = fxtest::Scratch("cut.pdf");
  TestPrinter out(pdf);
  platform::TComponent owner;
  auto *log = new TQfxFaxPrinterLog(&owner);
  log->SetLogFileName(fxtest::Scratch("cut.log"));
  auto *printer = new TQfxFaxPrinter(&owner);
  printer->SetFileName(fax);
  int code = 0;
  try {
    // The cut shows as an exception thrown out of PrintFax, with an error code.
    printer->PrintFax();
  } catch (const std::exception &e) {
    code = runtime::ErrorCodeOf(e);
  }
  EXPECT_LT(code, 0);
  // The code is negative and is not the catch-all one, so the cut gets a specific error.
  EXPECT_NE(code, ecUnknownException);
  EXPECT_FALSE(fxtest::Exists(pdf));
  // After the failure the printer is idle and on page 0, as it is after a finished job.
  EXPECT_FALSE(printer->Printing());
  EXPECT_EQ(printer->CurrentPage(), 0);
  auto logBytes = fxtest::ReadBytes(log->LogFileName());
  std::string text(logBytes.begin(), logBytes.end());
  // The log records the failure and no finish.
  EXPECT_NE(text.find(" failed at "), std::string::npos) << text;
  EXPECT_EQ(text.find(" finished at "), std::string::npos) << text;
}

TEST(FaxPrinter, StatusFormShowsTheJob) {
  // Rows of 256 bytes are 2048 pixels, so the converter writes a wide fax. The pages are fine,
  // which reads back as high resolution.
  std::string fax = FiveFax("fax3.QFF", 256);
  TestPrinter out(fxtest::Scratch("status.pdf"));
  platform::TComponent owner;
  auto *status = new TQfxFaxPrinterStatus(&owner);
  auto *printer = new TQfxFaxPrinter(&owner);
  printer->SetFileName(fax);
  EXPECT_EQ(printer->FaxWidth(), fwWide);
  EXPECT_EQ(printer->FaxResolution(), frHigh);
  TStandardFaxPrinterStatusDisplay *form = status->Display;
  // The status component builds its form without being asked.
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->size(), QSize(267, 225));
  std::map<std::string, QString> seen;
  bool visible = false;
  printer->OnFaxPrintStatus = [&](TQfxCustomFaxPrinter &p, TFaxPrintProgress progress) {
    // The labels are read while page 3 is being submitted. The form is visible then, during the
    // job.
    if (progress == ppSubmitting && p.CurrentPage() == 3) {
      visible = form->isVisible();
      // Each label is looked up by its object name.
      for (const char *name : {"fpsFileName", "fpsTotalPages", "fpsResolution", "fpsWidth",
                               "fpsFirstPage", "fpsLastPage", "fpsStatusLine"})
        seen[name] = form->findChild<QLabel *>(name)->text();
    }
  };
  printer->PrintFax();
  EXPECT_TRUE(visible);
  // The form is hidden again once the job ends.
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(seen["fpsFileName"], "FAX3.QFF");
  EXPECT_EQ(seen["fpsTotalPages"], "5");
  EXPECT_EQ(seen["fpsResolution"], "high");
  EXPECT_EQ(seen["fpsWidth"], "2048");
  EXPECT_EQ(seen["fpsFirstPage"], "1");
  EXPECT_EQ(seen["fpsLastPage"], "5");
  // At the submitting stage the status line still names the rendering step.
  EXPECT_EQ(seen["fpsStatusLine"], "Rendering 3 of 5");
  // The Abort button stops a running job.
  printer->OnFaxPrintStatus = nullptr;
  printer->OnNextPage = [&](TQfxCustomFaxPrinter &, uint16_t cp, uint16_t) {
    if (cp == 2)
      form->findChild<QPushButton *>("fpsAbortButton")->click();
  };
  printer->PrintFax();
  // The first job's status.pdf is gone too, so the aborted job leaves no file at that path.
  EXPECT_FALSE(fxtest::Exists(fxtest::Scratch("status.pdf")));
}

TEST(FaxPrinter, CupsGetsTheFinishedJobOnly) {
  std::vector<TCupsJob> jobs;
  // The submitter in place is returned for restoring. This one records each job and checks that
  // the job file exists when handed over and lies under the scratch folder.
  TCupsSubmitter previous = SetCupsSubmitter([&](const TCupsJob &job) {
    jobs.push_back(job);
    EXPECT_TRUE(fxtest::Exists(job.File));
    // rfind starting at position 0 checks for a prefix.
    EXPECT_EQ(job.File.rfind(fxtest::Scratch(""), 0), 0u) << job.File;
    return std::string();
  });
  std::string fax = FiveFax("CUPS.QFF");
  // The job's temporary file goes to the temporary folder: this test's own.
  setenv("TMPDIR", fxtest::Scratch("").c_str(), 1);
  TestPrinter out(""); // no PDF file: a system printer
  // The copy count set on the QPrinter becomes the job's Copies.
  out.printer.setCopyCount(2);
  TQfxFaxPrinter printer;
  printer.SetFileName(fax);
  // The class-wide caption becomes the job title. It is set back at the end because the creation
  // test expects the default caption.
  TQfxFaxPrinter::SetCaption("Invoice");
  printer.PrintFax();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Title, "Invoice");
  EXPECT_EQ(jobs[0].Copies, 2);
  EXPECT_EQ(jobs[0].Sides, "one-sided");
  // Qt keeps no duplex mode on a printer without a print system behind it, so
  // the mapping is checked on its own.
  EXPECT_EQ(CupsSides(QPrinter::DuplexLongSide, QPageLayout::Portrait), "two-sided-long-edge");
  EXPECT_EQ(CupsSides(QPrinter::DuplexShortSide, QPageLayout::Portrait), "two-sided-short-edge");
  // Automatic duplex follows the orientation: landscape maps to the short edge.
  EXPECT_EQ(CupsSides(QPrinter::DuplexAuto, QPageLayout::Landscape), "two-sided-short-edge");
  EXPECT_FALSE(fxtest::Exists(jobs[0].File)); // the temporary file is gone
  printer.OnNextPage = [](TQfxCustomFaxPrinter &p, uint16_t cp, uint16_t) {
    if (cp == 4)
      p.PrintAbort();
  };
  // A job aborted on page 4 is never submitted, so jobs keeps its single entry.
  printer.PrintFax();
  EXPECT_EQ(jobs.size(), 1u);
  SetCupsSubmitter(previous);
  TQfxFaxPrinter::SetCaption("Qfx Fax Printer");
}

TEST(FaxPrinter, RangeIsClampedAndSetupTakesTheDialogsRange) {
  std::string fax = FiveFax("RANGE.QFF");
  std::string pdf = fxtest::Scratch("range.pdf");
  TestPrinter out(pdf);
  TQfxFaxPrinter printer;
  printer.SetFileName(fax);
  printer.SetFromPage(4);
  // The range 4..9 is cut to the file's five pages, so only pages 4 and 5 are announced.
  printer.SetToPage(9);
  std::vector<uint16_t> seen;
  printer.OnNextPage = [&](TQfxCustomFaxPrinter &, uint16_t cp, uint16_t) { seen.push_back(cp); };
  printer.PrintFax();
  EXPECT_EQ(seen, (std::vector<uint16_t>{4, 5}));
  // An unreadable file leaves nothing to print, not the last file's pages.
  EXPECT_THROW(printer.SetFileName(fxtest::Scratch("GONE.QFF")), std::exception);
  // The failed load also clears the page count, so nothing is printed.
  EXPECT_EQ(printer.NumPages(), 0);
  std::remove(pdf.c_str());
  printer.PrintFax();
  EXPECT_FALSE(fxtest::Exists(pdf));
  printer.SetFileName(fax);
  printer.SetFromPage(5);
  // A From page after the To page is an empty range.
  printer.SetToPage(3); // empty: no job, no file
  std::remove(pdf.c_str());
  printer.PrintFax();
  EXPECT_FALSE(fxtest::Exists(pdf));

  // The runner stands in for running the dialog. The dialog is given the file's bounds 1..5, and
  // on Accepted its range is copied back into From and To.
  auto previous = TQfxCustomFaxPrinter::SetPrintDialogRunner([](QPrintDialog &d) {
    EXPECT_EQ(d.minPage(), 1);
    EXPECT_EQ(d.maxPage(), 5);
    d.setPrintRange(QAbstractPrintDialog::PageRange);
    d.setFromTo(2, 3);
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(printer.PrintSetup());
  EXPECT_EQ(printer.FromPage(), 2);
  EXPECT_EQ(printer.ToPage(), 3);
  // Leaving the dialog's default range means all pages, 1..5.
  TQfxCustomFaxPrinter::SetPrintDialogRunner([](QPrintDialog &) { return int(QDialog::Accepted); });
  EXPECT_TRUE(printer.PrintSetup()); // "All"
  EXPECT_EQ(printer.FromPage(), 1);
  EXPECT_EQ(printer.ToPage(), 5);
  TQfxCustomFaxPrinter::SetPrintDialogRunner([](QPrintDialog &) { return int(QDialog::Rejected); });
  // A rejected dialog makes PrintSetup return false.
  EXPECT_FALSE(printer.PrintSetup());
  TQfxCustomFaxPrinter::SetPrintDialogRunner(previous);
}
