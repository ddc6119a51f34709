// Selecting a printer through the setting and the dialog, and printing to
// numbered PDF files that pdfinfo reads.
#include "app/printer_choice.h"
#include "app/qt/get_default_printer_form.h"
#include "app/qt/qt_printer_service.h"
#include "app/settings.h"
#include "platform/message_service.h"

#include "tests/common/test_dirs.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

using namespace app;
using platform::TMessageServiceScope;
using platform::TScriptedMessageService;

namespace {

// Message texts are compared verbatim, line breaks and spacing included.
const std::string NoPrinters = "QuorvaFAX cannot find any installed printers.";
const std::string CannotSelect =
    "We are unable to select the printer. \nThis may be related to starting the QuorvaFAX\n"
    "program directly from the QuorvaFAX Printer Driver on this\nsystem. Please close QuorvaFAX "
    "and start it again by\nclicking on its desktop icon";
const QString Explanation =
    "We are unable to find the System Default Printer. This may be related to starting the "
    "QuorvaFAX program directly from the QuorvaFAX Printer Driver on this system.  We will now "
    "ask you to select a printer.\n\nIf this problem persists, please start QuorvaFAX directly "
    "by clicking on its desktop icon. ";

// What AnswerDialog saw in the dialog; Preselected stays -1 and Shown false if no dialog ran.
struct TDialogSeen {
  bool Shown = false;
  QString Title;
  QStringList Entries;
  int Preselected = -1;
  bool TextsMatch = false;
};

// Answers the next "Select Printer" dialog with the entry pick (-1: leave the
// preselection) after noting what it showed.
void AnswerDialog(TDialogSeen &seen, int pick) {
  // A zero-delay timer fires once the event loop runs again, which is inside the modal dialog's
  // own loop, so the active modal widget is the form. seen is captured by reference and must
  // outlive the dialog. A failed ASSERT here returns only from the lambda.
  QTimer::singleShot(0, [&seen, pick] {
    auto *form = qobject_cast<TGetDefaultPrinterForm *>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    seen.Shown = true;
    seen.Title = form->windowTitle();
    for (int i = 0; i < form->listofprinters->count(); ++i)
      seen.Entries << form->listofprinters->item(i)->text();
    seen.Preselected = form->listofprinters->currentRow();
    QStringList labels;
    for (auto *label : form->findChildren<QLabel *>())
      labels << label->text();
    // Both the explanation and the prompt label must be present.
    seen.TextsMatch = labels.contains(Explanation) &&
                      labels.contains("Please select your printer from this list:");
    if (pick >= 0)
      form->listofprinters->setCurrentRow(pick);
    auto *ok = form->findChild<QPushButton *>("OkButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "Ok");
    EXPECT_TRUE(ok->isDefault());
    // Clicking Ok ends the modal loop, and the chosen row becomes the answer.
    ok->click();
  });
}

} // namespace

TEST(SelectPrinter, FollowsSelectionReceiptPrinterAndDialog) {
  struct Case {
    const char *name;
    std::vector<std::string> printers;
    int defaultIndex;
    std::string receiptPrinter;
    bool interactive;
    // -2 means no dialog may appear, and -1 means Ok is pressed on the preselected entry. In "fax
    // printer first" that is entry 2, "Ink", so the fax printer at index 0 is passed over.
    int pick; // entry picked in the dialog; -2: no dialog expected
    std::vector<int> broken;
    bool result;
    int selected;
    int preselected;
    std::vector<std::string> infoTexts;
  } cases[] = {
      {"no printers", {}, -1, DefaultWindowsPrinter, false, -2, {}, false, -1, -1, {}},
      {"no printers, asking",
       {},
       -1,
       DefaultWindowsPrinter,
       true,
       -2,
       {},
       false,
       -1,
       -1,
       {NoPrinters}},
      {"default first", {"Laser", "Ink"}, 0, DefaultWindowsPrinter, false, -2, {}, true, 0, -1, {}},
      {"default first, asking",
       {"Laser", "Ink"},
       0,
       DefaultWindowsPrinter,
       true,
       -2,
       {},
       true,
       0,
       -1,
       {}},
      {"receipt printer named", {"Laser", "Ink"}, -1, "ink", false, -2, {}, true, 1, -1, {}},
      {"receipt printer unknown", {"Laser", "Ink"}, -1, "Gone", false, -2, {}, false, -1, -1, {}},
      {"no default", {"Laser", "Ink"}, -1, DefaultWindowsPrinter, false, -2, {}, false, -1, -1, {}},
      {"no default, asking",
       {"Laser", "Ink"},
       -1,
       DefaultWindowsPrinter,
       true,
       1,
       {},
       true,
       1,
       0,
       {}},
      {"fax printer first",
       {"QuorvaFax Printer", "Laser", "Ink"},
       -1,
       DefaultWindowsPrinter,
       true,
       -1,
       {},
       true,
       2,
       2,
       {}},
      {"fax printer alone", {"QuorvaFAX"}, -1, DefaultWindowsPrinter, true, -1, {}, true, 0, 0, {}},
      {"choice refused",
       {"Laser", "Ink"},
       -1,
       DefaultWindowsPrinter,
       true,
       1,
       {1},
       false,
       -1,
       0,
       {CannotSelect}},
  };
  // "receipt printer named" shows that "ink" selects "Ink" at index 1 despite the case difference.
  // In "choice refused", entry 1 is broken, so picking it fails with CannotSelect.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedMessageService messages;
    TMessageServiceScope scope(messages);
    TFixedPrinterService printers(c.printers, c.defaultIndex);
    // Selecting any index listed in Broken fails, which is how "choice refused" makes the user's
    // pick unusable.
    printers.Broken = c.broken;
    // The hook shows the real Select Printer dialog, which AnswerDialog then answers.
    printers.AskHook = [](const std::vector<std::string> &list, int preselected) {
      return TGetDefaultPrinterForm::Choose(list, preselected);
    };
    // printers lives only for this loop pass, so the service is uninstalled at the end of each
    // case.
    SetPrinterService(&printers);
    // AppSettings is global and keeps its value between cases, so every case sets it.
    AppSettings.PrintOnReceiptPrinter = c.receiptPrinter;
    TDialogSeen seen;
    if (c.pick != -2)
      AnswerDialog(seen, c.pick);

    EXPECT_EQ(SelectPrinter(c.interactive), c.result);
    EXPECT_EQ(printers.Selected, c.selected);
    EXPECT_EQ(seen.Shown, c.pick != -2);
    if (seen.Shown) {
      EXPECT_EQ(seen.Title, "Select Printer");
      EXPECT_EQ(seen.Preselected, c.preselected);
      EXPECT_EQ(static_cast<std::size_t>(seen.Entries.size()), c.printers.size());
      EXPECT_TRUE(seen.TextsMatch);
    }
    std::vector<std::string> infoTexts;
    for (const auto &box : messages.Boxes()) {
      // Every box shown must carry the Information caption; only the texts differ between cases.
      EXPECT_EQ(box.Caption, "Information");
      infoTexts.push_back(box.Text);
    }
    EXPECT_EQ(infoTexts, c.infoTexts);
    SetPrinterService(nullptr);
  }
}

TEST(SelectPrinter, ASelectionThroughTheSettingResetsThePrinter) {
  TFixedPrinterService printers({"Laser", "Ink"});
  SetPrinterService(&printers);
  AppSettings.PrintOnReceiptPrinter = "Laser";
  EXPECT_TRUE(SelectPrinter(false));
  // Selecting through the setting resets the printer once.
  EXPECT_EQ(printers.Resets, 1);
  SetPrinterService(nullptr);
}

// The program's own fax queue is never offered for printing a fax, nor
// selected as the default when the system names it so.
TEST(QtPrinterService, TheFaxQueueIsNotAPrinterForFaxes) {
  TScriptedMessageService messages;
  TMessageServiceScope scope(messages);
  struct Case {
    const char *what;
    QStringList system;
    int systemDefault;
    std::vector<std::string> offered;
    int offeredDefault;
  } cases[] = {
      {"the fax queue is the default", {"QuorvaFAX_Printer_Driver", "Office"}, 0, {"Office"}, -1},
      {"another printer is the default", {"QuorvaFAX_Printer_Driver", "Office"}, 1, {"Office"}, 0},
      {"only the fax queue", {"QuorvaFAX_Printer_Driver"}, 0, {}, -1},
  };
  for (const Case &c : cases) {
    // The fax queue is dropped from the offered list and the default index is remapped. A system
    // default of 1, "Office", becomes 0, and a default on the fax queue becomes -1.
    TQtPrinterService service(c.system, c.systemDefault);
    EXPECT_EQ(service.Printers(), c.offered) << c.what;
    EXPECT_EQ(service.DefaultPrinterIndex(), c.offeredDefault) << c.what;
    EXPECT_EQ(service.PrinterIndex(), c.offeredDefault) << c.what;
  }
}

TEST(QtPrinterService, PrintToPdfGivesNumberedFilesPdfinfoReads) {
  std::string folder = qvtest::ScratchDir() + "pdf";
  // The variable is read when the service is built and unset right after, yet the service still
  // offers only "PDF".
  setenv("QV_PRINT_TO_PDF", folder.c_str(), 1);
  TQtPrinterService service;
  unsetenv("QV_PRINT_TO_PDF");
  SetPrinterService(&service);
  EXPECT_EQ(service.Printers(), std::vector<std::string>{"PDF"});
  EXPECT_EQ(service.DefaultPrinterIndex(), 0);
  EXPECT_TRUE(SelectPrinter(false));
  EXPECT_EQ(TQtPrinterService::Installed(), &service);

  // Each PrinterForJob call gives a printer for the next numbered file, so the second job writes
  // job00002.pdf.
  for (int job = 1; job <= 2; ++job) {
    QPrinter &printer = service.PrinterForJob();
    QPainter painter;
    ASSERT_TRUE(painter.begin(&printer));
    painter.drawText(100, 100, "Fax page");
    painter.end();
  }
  QString second = QString::fromStdString(folder + "/job00002.pdf");
  QProcess pdfinfo;
  pdfinfo.start("pdfinfo", {second});
  // pdfinfo must be on the PATH and finish within 20 seconds. Its stderr is shown if it exits with
  // an error.
  ASSERT_TRUE(pdfinfo.waitForFinished(20000));
  EXPECT_EQ(pdfinfo.exitCode(), 0) << pdfinfo.readAllStandardError().toStdString();
  QString info = QString::fromUtf8(pdfinfo.readAllStandardOutput());
  // A single drawn page must appear as "Pages: 1".
  EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
  SetPrinterService(nullptr);
}
