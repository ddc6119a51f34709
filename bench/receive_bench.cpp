// Receive mode's two costs:
// - log5_ms: the main window's handler of a received fax (row, reopen of the
//   received table, return to the row) with 10,000 rows in QVREC, in process;
//   the goal is at most 100 ms, far inside the engine's 1000 ms notice.
// - line_use: two qv programs fax 3 dense pages to each other at 14400 through
//   the bridge's back-to-back modems; after the received pages are checked
//   equal to the sent ones, the share of the page time the data needs on the
//   line: (page_bytes * 8 / page_bps) / page_seconds. The goal is at least 0.95.
#include "app/app_utils.h"
#include "app/fax_records.h"
#include "app/fax_tables.h"
#include "app_ui/main_screen.h"
#include "platform/message_service.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/app/e2e/support/received_pages.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tools/spandsp_bridge/bridge.h"

#include <QApplication>
#include <QTabBar>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

namespace {

constexpr int kRows = 10000;

struct TBench {
  std::unique_ptr<QApplication> Qt;
  std::unique_ptr<app::TMainScreen> Screen;
  platform::TScriptedMessageService Messages;
};

TBench &Bench() {
  static TBench *bench = [] {
    qvtest::PrepareTestDirs();
    std::atexit(qvtest::RemoveTestDirs);
    static int argc = 1;
    static char name[] = "bench_receive";
    static char *argv[] = {name, nullptr};
    auto *b = new TBench;
    b->Qt = std::make_unique<QApplication>(argc, argv);
    platform::SetMessageService(&b->Messages);
    app::CreateFaxDirs();
    b->Screen = std::make_unique<app::TMainScreen>();
    xbase::Table &table = b->Screen->RecTable;
    for (int i = 0; i < kRows; ++i) {
      app::TReceivedFaxRecord r;
      r.dateRec = {2026, 1 + i % 12, 1 + i % 28};
      r.timeRec = "12:00";
      r.from = "555 " + std::to_string(1000 + i);
      r.pages = 1 + i % 9;
      r.faxFile = "FAX" + std::to_string(10000 + i) + ".QFF";
      table.Append();
      app::WriteReceivedRecord(table, r);
      table.Post();
    }
    b->Screen->TabSet1->setCurrentIndex(1);
    return b;
  }();
  return *bench;
}

void BM_Log5(benchmark::State &state) {
  TBench &b = Bench();
  app::TMainScreen &s = *b.Screen;
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    s.ReceiveFileName = app::GetReceiveDir() + "FAX00001.QFF";
    const auto start = std::chrono::steady_clock::now();
    s.QfxReceiveFax1FaxLog(s.QfxReceiveFax1, faxengine::lcReceiveOK);
    total += std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    QCoreApplication::processEvents(); // the posted sound message
    state.ResumeTiming();
  }
  if (s.RecTable.RecCount() < kRows + 1 || !b.Messages.Boxes().empty()) {
    state.SkipWithError("the handler did not add its row");
    return;
  }
  const double ms = std::chrono::duration<double, std::milli>(total).count() /
                    double(std::max<int64_t>(1, state.iterations()));
  state.counters["log5_ms"] = ms;
  std::printf("log5_ms %.2f (%d rows in QVREC; goal <= 100)\n", ms, kRows);
}

std::string Tool(const std::string &name) {
  return std::string(std::getenv("QV_BINARY_DIR")) + "/tools/" + name;
}

bool Run(const std::vector<std::string> &args, const std::string &out) {
  return qvtest::Child(args, out).Wait(120000) == 0;
}

// The PAGES and FAXFILE of the received table's first row, by dbfdump.
bool ReceivedFile(const std::string &appDir, int &pages, std::string &file) {
  int rc = -1;
  std::istringstream dump(qvtest::RunAndRead({"dbfdump", "-m", appDir + "QVREC.DBF"}, rc));
  pages = 0;
  file.clear();
  for (std::string line; std::getline(dump, line);) {
    if (line.rfind("PAGES:", 0) == 0)
      pages = std::atoi(line.c_str() + 6);
    else if (line.rfind("FAXFILE:", 0) == 0)
      file = app::TrimSpaces(line.substr(8));
  }
  return rc == 0 && pages > 0 && !file.empty();
}

void BM_LineUse(benchmark::State &state) {
  Bench();
  const std::string dir = qvtest::ScratchDir() + "line/";
  std::filesystem::create_directories(dir + "portA");
  std::filesystem::create_directories(dir + "portB");
  // Three fine dense pages in one QFF, by our converter from the codec's page.
  const std::string page = dir + "dense.QFF", two = dir + "two.QFF", three = dir + "three.QFF";
  if (!Run({"tiffcp", "-c", "none", QV_BENCH_DATA "/dense_page.tif", dir + "plain.tif"},
           dir + "tiffcp.out") ||
      !Run({Tool("qfftool"), "convert", "--type", "tiff", "--fine", dir + "plain.tif", page},
           dir + "convert.out") ||
      !Run({Tool("qfftool"), "join", two, page, page}, dir + "join.out") ||
      !Run({Tool("qfftool"), "join", three, page, two}, dir + "join.out")) {
    state.SkipWithError("the pages could not be made");
    return;
  }
  for (auto _ : state) {
    spandspbridge::Options o;
    o.link = dir + "portA/COM1";
    o.link2 = dir + "portB/COM1";
    o.timeLimitS = 600;
    spandspbridge::Bridge bridge(o);
    std::string error;
    if (!bridge.Start(error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    spandspbridge::Result line;
    std::thread runner([&] { line = bridge.Run(); });

    qvtest::TQvProgram rx(dir + "rx/");
    rx.PortDir = dir + "portB/";
    qvtest::TQvProgram tx(dir + "tx/");
    tx.PortDir = dir + "portA/";
    for (qvtest::TQvProgram *qv : {&rx, &tx}) {
      qv->Setting("Modem", "ComPort", "0");
      qv->Setting("Modem", "FaxClass", "1");
      qv->Setting("Modem", "MaximumBPS", "14400");
    }
    tx.Setting("User", "Fax", "555 0100");
    tx.SendFile("FAX00000.QFF", qvtest::ReadFile(three));
    app::TOutgoingFaxRecord row;
    row.recipient = "Line Use";
    row.phone = "5550200";
    row.faxDoc = "FAX00000.QFF";
    tx.AddOutgoing(row);
    rx.Steps({"command\tReceiveButton"});
    bool ok = rx.Start() && rx.WaitForLog("done\tReceiveButton", 30000);
    tx.Steps({"command\tSendButton\tphone=5550200", "send\tnow"});
    ok = ok && tx.Start() && tx.WaitForLog("done\tSendButton", 500000);
    // The run ends by itself after the call.
    runner.join();
    tx.Stop();
    rx.Stop();
    int pages = 0;
    std::string file;
    if (!ok || !ReceivedFile(rx.AppDir, pages, file) || pages != 3) {
      state.SkipWithError(("no 3-page fax arrived: " + line.Summary()).c_str());
      return;
    }
    for (int p = 1; p <= 3; ++p) {
      std::string problem =
          qvtest::ReceivedPageProblem(rx.AppDir + "Receive/" + file, p, page, 1, dir);
      if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
      }
    }
    const double use = line.PageBps() > 0 && line.pageSeconds > 0
                           ? (double(line.pageBytes) * 8 / line.PageBps()) / line.pageSeconds
                           : 0;
    state.counters["line_use"] = use;
    std::printf("line_use %.3f (%s; goal >= 0.95)\n", use, line.Summary().c_str());
  }
}

} // namespace

BENCHMARK(BM_Log5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineUse)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
