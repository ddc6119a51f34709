#include "app/app_utils.h"
#include "app/fax_records.h"
#include "app/fax_tables.h"
#include "app/qt/modal_run.h"
#include "app/settings.h"
#include "app/ui/fax_viewer_form.h"
#include "app/ui/main_screen.h"
#include "app/ui/pre_print_form.h"
#include "app/ui/qt_printer_service.h"
#include "platform/date_time.h"
#include "platform/desktop_services.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "tests/app/viewwin/support.h"
#include "tests/faximage/support/fax_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace app;
using namespace viewtest;
namespace fs = std::filesystem;

namespace {

struct MainViewPrint : ::testing::Test {
  platform::TScriptedMessageService messages;
  platform::TMessageServiceScope scope{messages};
  std::unique_ptr<TQtPrinterService> printers;
  std::string pdfFolder;
  TModalRunHook previousHook;
  std::function<int(QDialog &)> answer = [](QDialog &) { return 2; };
  std::unique_ptr<TMainScreen> screen;

  void SetUp() override {
    std::string appDir = platform::GetAppDir();
    for (const auto &e : fs::directory_iterator(appDir))
      fs::remove_all(e.path());
    std::ofstream(appDir + "QV.INI") << "[Modem]\nComPort=2\n";
    AppSettings = TAppSettings{};
    SettingsLoaded = false;
    static int n = 0;
    pdfFolder = fxtest::Scratch("mainpdf" + std::to_string(++n));
    setenv("QV_PRINT_TO_PDF", pdfFolder.c_str(), 1);
    printers = std::make_unique<TQtPrinterService>();
    SetPrinterService(printers.get());
    faximage::SetFaxPrinterProvider(printers.get());
    previousHook = SetModalRunHook([this](QDialog &d) { return answer(d); });
    platform::SetDateTimeFormats({"%d.%m.%Y", "%H:%M:%S", "%H.%M"});
    CreateFaxDirs();
    screen = std::make_unique<TMainScreen>();
    screen->setAttribute(Qt::WA_DeleteOnClose, false);
    screen->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->FirstActivation; }, 5000));
    messages.Records.clear();
  }
  void TearDown() override {
    screen.reset();
    SetModalRunHook(previousHook);
    faximage::SetFaxPrinterProvider(nullptr);
    SetPrinterService(nullptr);
  }

  void AddOutgoing(const std::string &doc, const std::string &cover) {
    TOutgoingFaxRecord r;
    r.recipient = "Ann Weber";
    r.faxDoc = doc;
    r.faxCover = cover;
    screen->FaxTable.Append();
    WriteOutgoingRecord(screen->FaxTable, r);
    screen->FaxTable.Post();
  }
  void AddReceived(const std::string &file) {
    TReceivedFaxRecord r;
    r.from = "  OFFICE FAX ";
    r.dateRec = {2024, 12, 31};
    r.timeRec = "9h30";
    r.faxFile = file;
    screen->RecTable.Append();
    WriteReceivedRecord(screen->RecTable, r);
    screen->RecTable.Post();
    screen->TabSet1->setCurrentIndex(1);
    ASSERT_EQ(screen->NoteBook->currentIndex(), 1);
  }
};

TEST_F(MainViewPrint, ViewsCoverAndBodyAsOneFaxAndLeavesNoTemporaryFile) {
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
    EXPECT_EQ(TempFiles(), 1);
    EXPECT_EQ(fxtest::DecodeRows(viewer->FileToView, 3).rc, 0);
    EXPECT_NE(fxtest::DecodeRows(viewer->FileToView, 4).rc, 0);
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

TEST_F(MainViewPrint, MissingFilesAreReported) {
  AddReceived("REC00009.QFF");
  answer = [](QDialog &) {
    ADD_FAILURE() << "no window for a missing file";
    return 2;
  };
  screen->mnuViewPrintClick();
  screen->PrintbuttonClick();
  ASSERT_EQ(messages.Boxes().size(), 2u);
  for (const auto &box : messages.Boxes())
    EXPECT_EQ(box.Text, "Error - fax file missing");
  EXPECT_EQ(screen->Status->text(), "");
  EXPECT_EQ(TempFiles(), 0);
  EXPECT_TRUE(Pdfs(pdfFolder).empty());
}

TEST_F(MainViewPrint, PrintsWithTheFooterOnly) {
  WriteFax(GetReceiveDir() + "REC00001.QFF", 10, 3);
  AddReceived("rec00001.qff");
  answer = [](QDialog &d) {
    auto *form = dynamic_cast<TPrePrintForm *>(&d);
    EXPECT_NE(form, nullptr);
    if (!form)
      return 2;
    EXPECT_EQ(form->ToPage->value(), 3);
    EXPECT_EQ(form->ToPage->maximum(), 3);
    form->PrintHeader->setChecked(false);
    form->PrintFooter->setChecked(true);
    return 1;
  };
  screen->PrintbuttonClick();
  auto pdfs = Pdfs(pdfFolder);
  ASSERT_EQ(pdfs.size(), 1u);
  std::string page1 = RunTool({"pdftotext", "-f", "1", "-l", "1", pdfs[0].string(), "-"});
  EXPECT_NE(page1.find("Page: 1 of 3"), std::string::npos) << page1;
  EXPECT_EQ(page1.find("OFFICE"), std::string::npos) << page1;
  EXPECT_TRUE(messages.Boxes().empty());
}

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
  TFixedPrinterService none({});
  SetPrinterService(&none);
  int dialogs = 0;
  answer = [&](QDialog &) {
    ++dialogs;
    return 2;
  };
  screen->PrintbuttonClick();
  screen->PrintSetup1Click();
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(Pdfs(pdfFolder).empty());
}

TEST_F(MainViewPrint, TheFaxPrinterIsSetUp) {
  EXPECT_EQ(screen->qfxFaxPrinter1.FaxHeader().Caption(), "FILE: $F");
  EXPECT_EQ(screen->qfxFaxPrinter1.FaxFooter().Caption(), "Page: $P of $N");
  EXPECT_FALSE(screen->qfxFaxPrinter1.FaxHeader().Enabled());
  EXPECT_EQ(screen->qfxFaxPrinter1.FaxHeader().Font().PointSize, 8);
  EXPECT_FALSE(screen->qfxFaxPrinter1.MultiPage());
  EXPECT_EQ(screen->qfxFaxPrinter1.StatusDisplay(), &screen->QfxFaxPrinterStatus1);
  EXPECT_EQ(screen->QfxFaxPrinterStatus1.Caption(), "Print Status");
}

} // namespace
