// Printing through a private CUPS scheduler into outgoing faxes, and the release
// of jobs an earlier backend held.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>
#include <cups/cups.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_utils.h"
#include "app/fax_tables.h"
#include "app/qt/qt_printer_service.h"
#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "app_ui/quick_start.h"
#include "faximage/qt/fax_printer.h"
#include "ntctl/held_jobs.h"
#include "ntctl/ui/main_form.h"
#include "ntinst/cups_setup.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/scripted_answers.h"
#include "printlink/fax_queue.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/printdriver/support/gs_fixtures.h"
#include "tests/printlink/support/link_folder.h"
#include "tests/printtofax/private_cups.h"

namespace fs = std::filesystem;
using printlink::kQueueName;

namespace {

class PrintThroughCupsTest : public testing::Test {
protected:
  void SetUp() override {
    // Skips without root, the lp user or a cupsd binary.
    if (!link_.Ok() || access("/usr/sbin/cupsd", X_OK) != 0)
      GTEST_SKIP() << "a private cupsd needs root, the lp user and cupsd";
    answers_ = qvtest::ScratchDir() + "answers.txt";
    setenv("QV_SCRIPTED_ANSWERS", answers_.c_str(), 1);
    platform::InstallScriptedAnswersFromEnvironment();
    // The scheduler's folder is kept within 90 bytes so its local socket path fits; its backend is
    // the program under test, which it runs with the test's link folder.
    cups_ = std::make_unique<pttest::TPrivateCups>(
        linktest::ReachableFolder("cups", 90), QV_PRINTFAX,
        std::vector<std::string>{"QV_FAX_LINK_DIR=" + link_.Path()});
    ASSERT_TRUE(cups_->Start()) << cups_->ErrorLog();
    // CUPS_SERVER reaches the client programs this test runs; cupsSetServer points this process's
    // own libcups calls, such as State(), at the same scheduler.
    setenv("CUPS_SERVER", cups_->Socket().c_str(), 1);
    cupsSetServer(cups_->Socket().c_str());
    // The queue is set up as the installer sets it up: -E enables it and accepts jobs, it is not
    // shared, and it uses the installer's operation policy.
    auto added = cups_->Client({"lpadmin", "-p", kQueueName, "-v", printlink::kDeviceUri, "-P",
                                QV_PPD, "-E", "-o", "printer-is-shared=false", "-o",
                                std::string("printer-op-policy=") + ntinst::kPolicyName});
    ASSERT_EQ(added.ExitCode, 0) << added.Stderr;
    // Fresh settings and an empty SEND folder, so the expected names start at FAX00000.
    app::AppSettings = app::TAppSettings{};
    send_ = platform::GetAppDir() + "SEND/";
    fs::remove_all(send_); // an earlier test's faxes
    fs::create_directories(send_);
  }
  void TearDown() override {
    cups_.reset();
    unsetenv("QV_SCRIPTED_ANSWERS");
    unsetenv("CUPS_SERVER");
  }

  // lp prints "request id is <queue>-<id> ..."; the id is the number after the queue name and '-',
  // and stoi stops at the first non-digit. 0 means no id was found.
  int Print(const std::string &file, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> argv{"lp", "-d", kQueueName};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(file);
    auto r = cups_->Client(argv);
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    std::size_t dash = r.Stdout.find(std::string(kQueueName) + "-");
    return dash == std::string::npos ? 0
                                     : std::stoi(r.Stdout.substr(dash + strlen(kQueueName) + 1));
  }

  // 0 is returned for a job not in the list; no IPP job state has that value.
  ipp_jstate_t State(int id) {
    cups_job_t *jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueueName, 0, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = ipp_jstate_t(0);
    for (int i = 0; i < n; ++i)
      if (jobs[i].id == id)
        state = jobs[i].state;
    cupsFreeJobs(n, jobs);
    return state;
  }

  // Waits (running the controller's events) until job id reaches one of states.
  bool WaitFor(int id, std::initializer_list<ipp_jstate_t> states, int ms = 30000) {
    return QTest::qWaitFor(
        [&] {
          ipp_jstate_t s = State(id);
          return std::find(states.begin(), states.end(), s) != states.end();
        },
        ms);
  }

  // Waits until job id completed and its dialog (after the backend is done)
  // took every scripted answer.
  bool Delivered(int id) {
    // Completion alone is not enough: the dialog comes after the backend ends, so this also waits
    // until every scripted answer was used.
    return WaitFor(id, {IPP_JSTATE_COMPLETED}) &&
           QTest::qWaitFor([&] { return qvtest::ReadFile(answers_).empty(); }, 30000);
  }

  std::vector<std::string> SendFiles() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(send_))
      names.push_back(e.path().filename());
    // Sorted, so the comparison with the expected lists does not depend on the order the directory
    // lists its entries.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Doc(const std::string &name, const std::string &text) {
    std::string path = qvtest::ScratchDir() + name;
    qvtest::WriteFile(path, text);
    // 0644 lets the scheduler, running jobs as other users, read the document.
    chmod(path.c_str(), 0644);
    return path;
  }

  linktest::TLinkFolder link_;
  std::string answers_;
  std::string send_;
  std::unique_ptr<pttest::TPrivateCups> cups_;
  platform::TScriptedMessageService messages_;
  platform::TMessageServiceScope scope_{messages_};
};

TEST_F(PrintThroughCupsTest, PrintedDocumentsBecomeOutgoingFaxes) {
  platform::TQtMessageBridge bridge;
  // A port was chosen before, so the first start asks nothing.
  qvtest::WriteFile(app::GetIniFileName(), "[Modem]\nComPort=0\n");
  app::TMainScreen qv;
  qv.setAttribute(Qt::WA_DeleteOnClose, false);
  qv.show();
  // Waits until the program's first activation has finished before printing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !qv.FirstActivation; }, 5000));
  platform::InstallScriptedAnswersFromEnvironment();

  // No controller yet: the job is held, and goes on once one starts.
  int held = Print(Doc("held.ps", pdtest::SamplePostScript(1)));
  ASSERT_TRUE(WaitFor(held, {IPP_JSTATE_HELD})) << cups_->ErrorLog();
  qvtest::WriteFile(answers_, "job\tok\t111\tHeld\tLater\nno\n");
  ntctl::TMainForm controller;
  // Releasing returns how many held jobs were released: here the single one.
  EXPECT_EQ(ntctl::ReleaseHeldFaxJobs(kQueueName, {printlink::kHeldSuffix}), 1);
  // The backend holds a job at once for a while after the user's controller
  // was missed: it is released again, as qvntctl does, until it goes on.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Each pass releases again and gives the job one second to complete, for up to 60 s in
        // all.
        ntctl::ReleaseHeldFaxJobs(kQueueName, {printlink::kHeldSuffix});
        return QTest::qWaitFor([&] { return State(held) == IPP_JSTATE_COMPLETED; }, 1000);
      },
      60000))
      << cups_->ErrorLog();
  ASSERT_TRUE(Delivered(held)) << cups_->ErrorLog();
  // The offer's peer was the backend running as lp.
  EXPECT_EQ(controller.FaxConvController1->LastPeerUid(), long(getpwnam("lp")->pw_uid));

  std::string pdf = qvtest::ScratchDir() + "three.pdf";
  ASSERT_TRUE(pdtest::MakePdf(pdtest::SamplePostScript(3), pdf));
  chmod(pdf.c_str(), 0644);
  qvtest::WriteFile(answers_, "job\tok\t555 1234\tBob\tHello\nno\n");
  int three = Print(pdf);
  ASSERT_TRUE(Delivered(three)) << cups_->ErrorLog();

  std::string text = Doc("note.txt", "Dear Bob,\n\nthe fax printer works.\n");
  qvtest::WriteFile(answers_, "job\tok\t555 9999\tCarol\tNote\nno\n");
  int note = Print(text);
  ASSERT_TRUE(Delivered(note)) << cups_->ErrorLog();

  // A cancelled dialog still lets the job complete, but leaves no files in SEND.
  qvtest::WriteFile(answers_, "job\tcancel\t\t\t\n");
  int cancelled = Print(Doc("cancel.ps", pdtest::SamplePostScript(1)));
  ASSERT_TRUE(Delivered(cancelled)) << cups_->ErrorLog();

  // Three faxes with their job files; the cancelled job added nothing.
  std::vector<std::string> expected{"FAX00000.QFF", "FAX00000.ZQD", "FAX00001.QFF",
                                    "FAX00001.ZQD", "FAX00002.QFF", "FAX00002.ZQD"};
  EXPECT_EQ(SendFiles(), expected);

  // The QFF holds Ghostscript's own pages, for the PDF and for the text
  // after CUPS's filters made it PDF.
  std::vector<bool> fine;
  int errors = 0;
  auto pages = pdtest::LibtiffPages(send_ + "FAX00001.QFF", &fine, errors);
  auto reference = pdtest::GhostscriptPages(pdf, true, false);
  ASSERT_EQ(pages.size(), 3u);
  ASSERT_EQ(reference.size(), 3u);
  EXPECT_EQ(errors, 0);
  // Each page must equal Ghostscript's own rendering of the same PDF page after OnFaxLine.
  for (std::size_t p = 0; p < 3; ++p)
    EXPECT_TRUE(pages[p] == pdtest::OnFaxLine(reference[p])) << "page " << p + 1;
  // The reference for the text job is made by running CUPS's filters with the same PPD to PDF,
  // then rendering that PDF.
  auto filtered =
      cups_->Client({"cupsfilter", "-p", QV_PPD, "-m", "application/vnd.cups-pdf", text});
  std::string textPdf = qvtest::ScratchDir() + "note.pdf";
  qvtest::WriteFile(textPdf, filtered.Stdout);
  auto textPages = pdtest::LibtiffPages(send_ + "FAX00002.QFF", nullptr, errors);
  auto textReference = pdtest::GhostscriptPages(textPdf, true, false);
  ASSERT_EQ(textPages.size(), 1u);
  ASSERT_EQ(textReference.size(), 1u) << filtered.Stderr;
  EXPECT_TRUE(textPages[0] == pdtest::OnFaxLine(textReference[0]));

  // Bad documents end with their text and leave nothing: one CUPS's filters
  // empty is cancelled by the backend, the others are told to their user in
  // her controller.
  struct Bad {
    std::string file;
    bool cancelled;
    std::string text;
  } bad[] = {
      {Doc("bad.pdf", "%PDF-1.4\n\x93\x11 garbage 1 0 obj <<\n"), true,
       "QuorvaFAX fax printer: unsupported document format"},
      {Doc("empty.ps", "%!PS-Adobe-3.0\n%%Pages: 0\n%%EOF\n"), false,
       "empty.ps\" could not be saved as a fax: the document has no pages"},
      {Doc("long.ps", "%!PS\n1 1 2000 {showpage} for\n"), false,
       "long.ps\" could not be saved as a fax: the document has more than 1000 pages"},
  };
  // Cancelled jobs are checked in the scheduler's error log under "[Job N]"; the others are
  // checked in the answers log, where the controller's box text lands.
  for (const Bad &b : bad) {
    int id = Print(b.file);
    if (b.cancelled) {
      EXPECT_TRUE(WaitFor(id, {IPP_JSTATE_CANCELED})) << b.file;
      std::string marker = "[Job " + std::to_string(id) + "] " + b.text;
      EXPECT_NE(cups_->ErrorLog().find(marker), std::string::npos) << marker;
    } else {
      EXPECT_TRUE(WaitFor(id, {IPP_JSTATE_COMPLETED})) << b.file;
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return qvtest::ReadFile(answers_ + ".log").find(b.text) != std::string::npos; },
          60000))
          << b.text;
    }
  }
  // None of the bad documents left a file in SEND.
  EXPECT_EQ(SendFiles(), expected);

  // qv picks the three faxes up.
  EXPECT_TRUE(qv.ProcessExtraPDFaxFiles());
  std::map<std::string, app::TOutgoingFaxRecord> rows;
  qv.FaxTable.Query("");
  for (int i = 0; i < qv.FaxTable.QueryRecCount(); ++i) {
    // Moves to the record number of the i-th row of the query, so every row is read once.
    qv.FaxTable.GoToRecord(int(qv.FaxTable.RecNoAt(i)));
    app::TOutgoingFaxRecord r = app::ReadOutgoingRecord(qv.FaxTable);
    // Keyed by QFF name, so the checks do not depend on row order.
    rows[r.faxDoc] = r;
  }
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows["FAX00000.QFF"].recipient, "Held");
  EXPECT_EQ(rows["FAX00001.QFF"].phone, "555 1234");
  EXPECT_EQ(rows["FAX00001.QFF"].recipient, "Bob");
  EXPECT_EQ(rows["FAX00001.QFF"].subject, "Hello");
  EXPECT_EQ(rows["FAX00002.QFF"].subject, "Note");

  // Jobs in another user's name are refused.
  auto spoofed = cups_->Client({"lp", "-U", "nobody", "-d", kQueueName, text});
  EXPECT_NE(spoofed.ExitCode, 0);
  EXPECT_NE(spoofed.Stderr.find("Unauthorized"), std::string::npos) << spoofed.Stderr;
}

// The resolution and paper a job asks for, read by the backend alone, make
// the fax's.
TEST_F(PrintThroughCupsTest, AJobPrintedFineIsAFineFaxAndOnePrintedStandardAStandardOne) {
  platform::TQtMessageBridge bridge;
  ntctl::TMainForm controller;
  std::string page = Doc("page.ps", pdtest::SamplePostScript(1));
  struct Case {
    std::vector<std::string> options;
    bool fine;
    // The standard rows are half the fine ones: 2292 / 2 = 1146; Letter at standard resolution
    // gives 1078.
    std::size_t rows; // of the page: A4 or Letter at the fax's resolution
  } cases[] = {
      {{"-o", "Resolution=204x196dpi"}, true, 2292},
      {{"-o", "Resolution=204x98dpi"}, false, 1146},
      {{"-o", "Resolution=204x98dpi", "-o", "PageSize=Letter"}, false, 1078},
      {{}, true, 2292}, // the queue's defaults
  };
  // Each case delivers one fax, so the cases produce FAX00000 to FAX00003 in turn.
  int fax = 0;
  for (const Case &c : cases) {
    // Labels failures with the option value, or "defaults" when none was given.
    std::string asked = c.options.empty() ? "defaults" : c.options[1];
    qvtest::WriteFile(answers_, "job\tok\t1\tR\tS\nno\n");
    int id = Print(page, c.options);
    ASSERT_TRUE(Delivered(id)) << asked << cups_->ErrorLog();
    std::vector<bool> fine;
    int errors = 0;
    auto pages =
        pdtest::LibtiffPages(send_ + "FAX0000" + std::to_string(fax++) + ".QFF", &fine, errors);
    ASSERT_EQ(pages.size(), 1u) << asked;
    EXPECT_EQ(errors, 0) << asked;
    EXPECT_EQ(fine[0], c.fine) << asked;
    EXPECT_EQ(pages[0].size(), c.rows) << asked;
  }
}

TEST_F(PrintThroughCupsTest, JobsHeldByAnEarlierBackendAreReleasedToo) {
  platform::TQtMessageBridge bridge;
  // An earlier backend held a job while no controller ran, and one whose
  // document its controller refused.
  std::string backend = cups_->Folder() + "lib/backend/printfax";
  qvtest::WriteFile(backend, "#!/bin/sh\n"
                             "[ $# = 0 ] && exit 0\n"
                             "p='ERROR: QuorvaFAX fax printer: the print-to-fax controller'\n"
                             "case $3 in\n"
                             "idle) echo \"$p is not running for user $2; the job is held until "
                             "it starts\" >&2 ;;\n"
                             "*) echo \"$p refused the document\" >&2 ;;\n"
                             "esac\n"
                             "exit 3\n");
  chmod(backend.c_str(), 0755);
  std::string doc = Doc("earlier.ps", pdtest::SamplePostScript(1));
  int idle = Print(doc, {"-t", "idle"});
  int refused = Print(doc, {"-t", "refused"});
  for (int id : {idle, refused})
    ASSERT_TRUE(WaitFor(id, {IPP_JSTATE_HELD})) << cups_->ErrorLog();

  // The real backend is put back before the release, so the released jobs are delivered.
  fs::copy_file(QV_PRINTFAX, backend, fs::copy_options::overwrite_existing);
  qvtest::WriteFile(answers_, "job\tok\t1\tIdle\t\nno\njob\tok\t2\tRefused\t\nno\n");
  ntctl::TMainForm controller;
  // Both earlier held texts are recognised, so two jobs are released.
  EXPECT_EQ(ntctl::ReleaseHeldFaxJobs(kQueueName, ntctl::FaxHeldTexts()), 2);
  EXPECT_TRUE(Delivered(idle)) << cups_->ErrorLog();
  EXPECT_TRUE(Delivered(refused)) << cups_->ErrorLog();
  EXPECT_EQ(SendFiles(), (std::vector<std::string>{"FAX00000.QFF", "FAX00000.ZQD", "FAX00001.QFF",
                                                   "FAX00001.ZQD"}));
}

// The fax queue as the installer makes it, and an office printer beside it
// as the scheduler's default: qv never offers the fax queue, and a fax
// printed to it from the system's print dialog is refused with nothing sent
// there.
TEST_F(PrintThroughCupsTest, QvNeverPrintsAFaxToTheFaxQueue) {
  // An office queue beside the fax queue, with the same device and PPD but without the fax policy.
  auto office = cups_->Client({"lpadmin", "-p", "Office", "-v", printlink::kDeviceUri, "-P", QV_PPD,
                               "-E", "-o", "printer-is-shared=false"});
  ASSERT_EQ(office.ExitCode, 0) << office.Stderr;
  // The fax queue becomes the scheduler's default.
  auto fax = cups_->Client({"lpadmin", "-d", kQueueName});
  ASSERT_EQ(fax.ExitCode, 0) << fax.Stderr;
  platform::TScriptedMessageService boxes; // over the fixture's scripted answers
  platform::TMessageServiceScope scope(boxes);
  app::TQtPrinterService printers;
  faximage::SetFaxPrinterProvider(&printers);
  // The printer list shows only Office, and no default index is chosen.
  EXPECT_EQ(printers.Printers(), std::vector<std::string>{"Office"});
  EXPECT_EQ(printers.DefaultPrinterIndex(), -1) << "the default fax queue is not preselected";
  printers.SetPrinterIndex(0);

  // Picks name in the system's print dialog and presses Print.
  auto pick = [](const QString &name) {
    // Selects name in the dialog's "printers" combo box and accepts; it returns Rejected when the
    // name is absent.
    return [name](QPrintDialog &dialog) {
      auto *list = dialog.findChild<QComboBox *>("printers");
      int index = list ? list->findText(name) : -1;
      EXPECT_GE(index, 0) << name.toStdString() << " is not in the dialog";
      if (index < 0)
        return int(QDialog::Rejected);
      list->setCurrentIndex(index);
      dialog.accept();
      return dialog.result();
    };
  };
  faximage::TPrintDialog dialog;
  // The previous runner is kept so it can be restored at the end.
  auto before = faximage::TQfxCustomFaxPrinter::SetPrintDialogRunner(pick(kQueueName));
  // Picking the fax queue must fail with one box, and the chosen printer stays Office.
  EXPECT_FALSE(dialog.Execute()) << "no fax goes to the fax queue";
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Text,
            "Faxes are not printed to the fax printer itself. Please choose another printer.");
  EXPECT_EQ(printers.Printer().printerName(), "Office");

  // The Quick-Start text's Print button goes the same way.
  app::SetPrinterService(&printers);
  // The modal hook routes the Quick-Start print dialog through the same pick, so it meets the same
  // refusal.
  auto runBefore = platform::SetModalRunHook(
      [&](QDialog &d) { return pick(kQueueName)(static_cast<QPrintDialog &>(d)); });
  app::TQuickStart quick;
  quick.PrintButton->click();
  platform::SetModalRunHook(runBefore);
  app::SetPrinterService(nullptr);
  EXPECT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(printers.Printer().printerName(), "Office");
  cups_job_t *jobs = nullptr;
  for (const char *queue : {kQueueName, "Office"}) {
    // No job was queued on either queue.
    EXPECT_EQ(cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL), 0) << queue;
    cupsFreeJobs(0, jobs);
  }

  // Picking Office succeeds, and Office stays printer 0.
  faximage::TQfxCustomFaxPrinter::SetPrintDialogRunner(pick("Office"));
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(printers.PrinterIndex(), 0);
  // Restores the runner and clears the provider so later tests start without them.
  faximage::TQfxCustomFaxPrinter::SetPrintDialogRunner(before);
  faximage::SetFaxPrinterProvider(nullptr);
}

} // namespace
