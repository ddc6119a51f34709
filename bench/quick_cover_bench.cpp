// The quick cover sheet's Save: "&New" through EditAddQuickFax (the editor
// answered by the modal hook) makes the row, the cover page and its data file
// with the dense template and a 30-line message, 1,000 rows in QVOUT, against
// MakeCoverSheetFax alone in the same run. Prints "overhead_ms", the time the
// flow adds to the page; the goal is at most 50.
#include "app/app_utils.h"
#include "app/fax_records.h"
#include "app/fax_tables.h"
#include "app/qt/enter_edit.h"
#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "app_ui/quick_fax_form.h"
#include "bench/dense_cover_page.h"
#include "coverdesign/qt/cover_sheet.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "tests/common/test_dirs.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Row count the table holds before each save; BM_QuickCoverSave requires exactly kRows + 1
// afterwards, so UndoLastSave has to bring the table back to this count each time.
constexpr int kRows = 1000;

// Written by the two timed cases and read by BM_Overhead, which is registered last so it runs
// after both; a case that is skipped or filtered out leaves its value at 0.
double flowMs = 0;
double aloneMs = 0;

// One fixture shared by all three cases: the Qt application, the main screen with its outgoing
// table, the dense cover page and the message service that collects any box the flow shows.
struct TBench {
  std::unique_ptr<QApplication> Qt;
  std::unique_ptr<app::TMainScreen> Screen;
  qvbench::TDenseCoverPage Page;
  platform::TScriptedMessageService Messages;
};

// Builds the fixture on first use and never frees it. QApplication exists before any widget, and
// the message service is set before the screen so every box goes to Messages.
TBench &Bench() {
  static TBench *bench = [] {
    qvtest::PrepareTestDirs();
    std::atexit(qvtest::RemoveTestDirs);
    static int argc = 1;
    static char name[] = "bench_quick_cover";
    static char *argv[] = {name, nullptr};
    auto *b = new TBench;
    b->Qt = std::make_unique<QApplication>(argc, argv);
    platform::SetMessageService(&b->Messages);
    app::CreateFaxDirs();
    b->Page = qvbench::MakeDenseCoverPage(app::GetCoversDir() + "dense.FCT");
    b->Screen = std::make_unique<app::TMainScreen>();
    // The settings name the template written above and take the sender fields from the page's
    // values, so the flow and MakeCoverSheetFax alone fill the same page with the same data.
    app::AppSettings.LastUsedCoversheetTemplate = "dense.FCT";
    const coverdesign::TCoverValues &v = b->Page.Values;
    app::AppSettings.UserName = v.Sender;
    app::AppSettings.UserCompany = v.SenderCompany;
    app::AppSettings.UserFax = v.SenderFax;
    app::AppSettings.UserVoice = v.SenderVoice;
    xbase::Table &table = b->Screen->FaxTable;
    // Row i = 0 gets phone "555 1000" and document "FAX10000.QFF"; each row is appended, written
    // and posted before the next.
    for (int i = 0; i < kRows; ++i) {
      app::TOutgoingFaxRecord r;
      r.subject = "Row " + std::to_string(i);
      r.recipient = "Recipient " + std::to_string(i);
      r.phone = "555 " + std::to_string(1000 + i);
      r.faxDoc = "FAX" + std::to_string(10000 + i) + ".QFF";
      table.Append();
      app::WriteOutgoingRecord(table, r);
      table.Post();
    }
    b->Screen->FaxTableCloseAndOpen();
    // Every modal run goes to this hook instead of a real dialog loop. Any dialog other than the
    // quick fax editor gets 2 at once; the editor is filled from the page's values, its message
    // with CR LF turned into LF, and closed through its own OK handler.
    platform::SetModalRunHook([b](QDialog &d) {
      auto *editor = qobject_cast<app::TCreateEditQuickFax *>(&d);
      if (!editor)
        return 2;
      const coverdesign::TCoverValues &values = b->Page.Values;
      editor->Recipient->setText(QString::fromStdString(values.Recipient));
      editor->RecipientFax->setText(QString::fromStdString(values.RecipientFax));
      editor->Regarding->setText(QString::fromStdString(values.Regarding));
      editor->FaxMessage->setPlainText(
          QString::fromStdString(b->Page.Message).replace("\r\n", "\n"));
      editor->cUrgent->setChecked(values.Urgent);
      editor->cPleaseReply->setChecked(values.PleaseReply);
      editor->OkButtonClick();
      return editor->result();
    });
    return b;
  }();
  return *bench;
}

// Removes what one save made: its row and the cover with its data file.
void UndoLastSave(TBench &b) {
  // Assumes the save appended its row last; the FAXCOVER text is trimmed of padding before it
  // names the cover and its data file in the send folder.
  xbase::Table &table = b.Screen->FaxTable;
  table.Last();
  const std::string cover = app::TrimSpaces(table.Current().Text("FAXCOVER"));
  table.Delete();
  fs::remove(app::GetSendDir() + cover);
  fs::remove(app::GetSendDir() + app::CoverDataName(cover));
}

// Returns 0 rather than dividing by a zero count; 2,500 ms over 50 iterations gives 50 ms.
double MeanMs(std::chrono::steady_clock::duration total, int64_t count) {
  return count > 0 ? std::chrono::duration<double, std::milli>(total).count() / double(count) : 0;
}

// Only NewbuttonClick is timed. The check and the undo run paused, so each iteration starts from
// the same kRows rows.
void BM_QuickCoverSave(benchmark::State &state) {
  TBench &b = Bench();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    b.Screen->NewbuttonClick();
    total += std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    // A failed save or any message box ends the case before flowMs is set.
    if (b.Screen->FaxTable.QueryRecCount() != kRows + 1 || !b.Messages.Boxes().empty()) {
      state.SkipWithError("Save did not add exactly one row");
      return;
    }
    UndoLastSave(b);
    state.ResumeTiming();
  }
  flowMs = MeanMs(total, state.iterations());
  state.counters["ms"] = flowMs;
}

void BM_MakeCoverSheetFaxAlone(benchmark::State &state) {
  TBench &b = Bench();
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    std::string result;
    const auto start = std::chrono::steady_clock::now();
    coverdesign::MakeCoverSheetFax("", b.Page.Template, b.Page.Values, b.Page.Message, result);
    total += std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    fs::remove(result);
    state.ResumeTiming();
  }
  aloneMs = MeanMs(total, state.iterations());
  state.counters["ms"] = aloneMs;
}

// Runs once just to report; Save at 80 ms and the page alone at 45 ms print an overhead of 35 ms.
void BM_Overhead(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(flowMs);
  state.counters["overhead_ms"] = flowMs - aloneMs;
  std::printf("overhead_ms %.2f (Save %.2f ms, MakeCoverSheetFax alone %.2f ms; goal <= 50)\n",
              flowMs - aloneMs, flowMs, aloneMs);
}

} // namespace

BENCHMARK(BM_QuickCoverSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MakeCoverSheetFaxAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Overhead)->Iterations(1);
