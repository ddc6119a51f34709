// Speed of the table layer on the outgoing fax table: opening, the archive
// filter, order switches, appends, and a large table's first screen and index.
#include "bench/ratio_reporter.h"
#include <algorithm>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/byte_order.h"
#include "xbase/table.h"

// The outgoing fax table with its five tags, a fifth of the rows archived: 10,000
// rows for the open, refresh and order cases, and 1,000, 10,000 and 100,000 rows
// for the append growth (each append runs on a fresh copy, times kept, so the
// index stays current and every size starts from the same table). The large
// cases (QV_BENCH_ROWS rows, a million by default) open the table as the main
// window does and build a missing index as the first start does, with the memory
// each one takes at its peak.
namespace {

const char *benchDir = nullptr; // outlives the statics below, for the clean-up at exit

const std::string &Root() {
  static const std::string root = [] {
    std::string dir = std::filesystem::temp_directory_path().string() + "/xbase_bench_" +
                      std::to_string(getpid()) + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    benchDir = strdup(dir.c_str());
    std::atexit([] { std::filesystem::remove_all(benchDir); });
    return dir;
  }();
  return root;
}

// The outgoing table's tags in the order the index rebuild makes them; the table's
// creation makes the first five.
void MakeTags(xbase::Table &t, int count) {
  static const struct {
    const char *name, *key;
    bool descending;
  } tags[] = {{"DATESENT", "DTOS(DATESENT)+TIMESENT", true},
              {"SUBJECT", "UPPER(SUBJECT)", false},
              {"RECIPIENT", "UPPER(RECIPIENT)", false},
              {"CODES", "UPPER(CODES)", false},
              {"ARCHIVED", "ARCHIVED", false},
              {"DATEND", "DTOS(DATESENT)+TIMESENT", false}};
  for (int i = 0; i < count; ++i)
    t.IndexTag("", tags[i].name, tags[i].key, 0, tags[i].descending, ".not. deleted()");
}

// A folder holding QVOUT.DBF with rows rows and, when tags, its index.
std::string MakeTable(const std::string &name, int rowCount, bool tags = true) {
  std::string dir = Root() + name + "/";
  std::filesystem::create_directories(dir);
  xbase::Environment env;
  xbase::Table t(env);
  t.CreateNew(dir + "QVOUT.DBF", 2, 11);
  const struct {
    const char *name, *type;
    int width;
  } fields[] = {{"SUBJECT", "C", 50},   {"DATESENT", "D", 8},  {"TIMESENT", "C", 5},
                {"RECIPIENT", "C", 35}, {"PHONE", "C", 25},    {"LASTRESULT", "C", 100},
                {"FAXDOC", "C", 12},    {"FAXCOVER", "C", 12}, {"NOTES", "C", 50},
                {"CODES", "C", 25},     {"ARCHIVED", "L", 1}};
  for (const auto &f : fields)
    t.CreateField(f.name, f.type, f.width, 0);
  t.CreateExec();
  // Synced appends one by one would take minutes: write the rows directly.
  std::vector<xbase::FieldDef> defs;
  for (const auto &f : fields)
    defs.push_back({f.name, static_cast<xbase::FieldType>(f.type[0]), f.width});
  xbase::ValidateFields(defs);
  const int recLen = defs.back().offset + defs.back().width;
  {
    std::fstream f(dir + "QVOUT.DBF", std::ios::in | std::ios::out | std::ios::binary);
    const auto count = static_cast<std::uint32_t>(rowCount);
    char le[4];
    platform::PutLE32(le, count);
    f.seekp(4);
    f.write(le, 4);
    f.seekp(32 + 32 * 11 + 1);
    std::string rows;
    for (int i = 0; i < rowCount; ++i) {
      std::string rec(static_cast<std::size_t>(recLen), ' ');
      xbase::StoreText(defs[0], rec.data(), "Subject " + std::to_string((i * 7919) % 10000));
      xbase::StoreDate(defs[1], rec.data(), {2000 + i % 20, 1 + i % 12, 1 + i % 28});
      xbase::StoreText(defs[2], rec.data(), "10:00");
      xbase::StoreText(defs[3], rec.data(), "Recipient " + std::to_string(i % 97));
      xbase::StoreBool(defs[10], rec.data(), i % 5 == 0);
      rows += rec;
      if (rows.size() >= (std::size_t(1) << 20) || i + 1 == rowCount) {
        f.write(rows.data(), static_cast<std::streamsize>(rows.size()));
        rows.clear();
      }
    }
    f.put(0x1A);
  }
  if (!tags)
    return dir;
  t.Open(dir, "QVOUT.DBF", true);
  MakeTags(t, 5);
  return dir;
}

const std::string &Folder() {
  static const std::string folder = MakeTable("10000", 10000);
  return folder;
}

// A copy of a folder's files with their modification times, so the copy's index
// is as current as the original's.
void CopyKeepingTimes(const std::string &from, const std::string &to) {
  std::filesystem::remove_all(to);
  std::filesystem::create_directories(to);
  for (const auto &e : std::filesystem::directory_iterator(from)) {
    std::string target = to + e.path().filename().string();
    std::filesystem::copy_file(e.path(), target);
    struct stat st {};
    stat(e.path().c_str(), &st);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, target.c_str(), times, 0);
    // On disk before timing starts: the first synced append would flush it.
    int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }
}

void BM_Open(benchmark::State &state) {
  xbase::Environment env;
  Folder();
  for (auto _ : state) {
    xbase::Table t(env);
    t.Open(Folder(), "QVOUT.DBF", false);
    benchmark::DoNotOptimize(t.RecCount());
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

// The main window's list: the archive filter in DATESENT order. Target: under 20 ms.
void BM_RefreshArchiveFilterTagOrder(benchmark::State &state) {
  xbase::Environment env;
  xbase::Table t(env);
  t.Open(Folder(), "QVOUT.DBF", false);
  t.SetOrder(t.TagArea("DATESENT"));
  t.Query(".not. archived");
  for (auto _ : state) {
    t.Refresh();
    benchmark::DoNotOptimize(t.QueryRecCount());
  }
}
BENCHMARK(BM_RefreshArchiveFilterTagOrder)->Unit(benchmark::kMillisecond);

void BM_OrderSwitch(benchmark::State &state) {
  xbase::Environment env;
  xbase::Table t(env);
  t.Open(Folder(), "QVOUT.DBF", false);
  t.Query(".not. archived");
  int order = 1;
  for (auto _ : state) {
    t.SetOrder(order);
    order = order % 3 + 1;
  }
}
BENCHMARK(BM_OrderSwitch)->Unit(benchmark::kMillisecond);

// One append with five tags kept up to date, the data synced and the index
// written, on the main window's view (archive filter, date order), at three table
// sizes; each run starts from a fresh copy of the table.
void BM_Append(benchmark::State &state) {
  static std::map<int, std::string> tables;
  int rows = static_cast<int>(state.range(0));
  if (!tables.count(rows))
    tables[rows] = MakeTable(std::to_string(rows), rows);
  std::string copy = Root() + "append/";
  CopyKeepingTimes(tables[rows], copy);
  xbase::Environment env;
  xbase::Table t(env);
  t.Open(copy, "QVOUT.DBF", false);
  t.SetOrder(t.TagArea("DATESENT"));
  t.Query(".not. archived");
  if (t.QueryRecCount() != rows - rows / 5) {
    state.SkipWithError("the copied table does not show its rows");
    return;
  }
  for (auto _ : state) {
    t.Append();
    t.FieldByName("SUBJECT").SetAsString("appended");
    t.FieldByName("RECIPIENT").SetAsString("Recipient 5");
    t.Post();
  }
  if (t.RecCount() != rows + static_cast<int>(state.iterations()) ||
      t.QueryRecCount() != rows - rows / 5 + static_cast<int>(state.iterations()))
    state.SkipWithError("appended rows are missing");
}
BENCHMARK(BM_Append)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(5);

int LargeRows() {
  static const int rows = [] {
    const char *env = std::getenv("QV_BENCH_ROWS");
    return env && std::atoi(env) > 0 ? std::atoi(env) : 1000000;
  }();
  return rows;
}

// The large table with its index, made once for the cases that share it.
const std::string &LargeFolder() {
  static const std::string folder = MakeTable("large", LargeRows());
  return folder;
}

// Peak resident memory since the last reset, in MiB; the reset starts a new peak.
void ResetPeakMemory() {
  if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double PeakMemoryMiB(const char *which = "VmHWM:") {
  double kib = 0;
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, which, std::strlen(which)) == 0)
        kib = std::atof(line + std::strlen(which));
    std::fclose(f);
  }
  return kib / 1024;
}

// Opened as the main window opens its list: exclusively, with the archive filter,
// in date order.
void OpenAsMainWindow(xbase::Table &t, const std::string &folder) {
  t.SetDatabaseName(folder);
  t.SetTableName("QVOUT.DBF");
  t.SetExclusive(true);
  t.SetOrderTag("DATESENT");
  t.OpenFiltered(".not. archived");
}

// The main window's first screen of a large table: opened exclusively with the
// archive filter, in date order, the first rows read. held_MiB is what the process
// grew by at the peak.
void BM_OpenLargeFirstScreen(benchmark::State &state) {
  LargeFolder(); // made before timing starts
  double held = 0;
  for (auto _ : state) {
    const double before = PeakMemoryMiB("VmRSS:");
    ResetPeakMemory();
    xbase::Environment env;
    xbase::Table t(env);
    OpenAsMainWindow(t, LargeFolder());
    t.First();
    for (int row = 0; row < 30 && row < t.QueryRecCount(); ++row)
      benchmark::DoNotOptimize(t.Row(row).Text("SUBJECT"));
    held = std::max(held, PeakMemoryMiB() - before);
    state.PauseTiming();
    t.SettleIndexCheck(); // the next open starts with the machine quiet
    state.ResumeTiming();
  }
  state.counters["rows"] = LargeRows();
  state.counters["held_MiB"] = held;
}
BENCHMARK(BM_OpenLargeFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

// "Show Archived Faxes" on a large table and back: the filter dropped, then set
// again, in date order, each answered for every row.
void BM_ToggleArchivedLarge(benchmark::State &state) {
  xbase::Environment env;
  xbase::Table t(env);
  OpenAsMainWindow(t, LargeFolder());
  t.SettleIndexCheck();
  for (auto _ : state) {
    t.Query("");
    benchmark::DoNotOptimize(t.QueryRecCount());
    t.Query(".not. archived");
    benchmark::DoNotOptimize(t.QueryRecCount());
  }
  if (t.QueryRecCount() != LargeRows() - LargeRows() / 5)
    state.SkipWithError("the filter lost rows");
}
BENCHMARK(BM_ToggleArchivedLarge)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first start on a large table without its index: the tags the open creates,
// then the index rebuild (pack and the full tag set) the first activation runs.
void BM_BuildMissingIndexLarge(benchmark::State &state) {
  static const std::string source = MakeTable("large_noindex", LargeRows(), false);
  const std::string copy = Root() + "large_build/";
  double held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CopyKeepingTimes(source, copy);
    state.ResumeTiming();
    const double before = PeakMemoryMiB("VmRSS:");
    ResetPeakMemory();
    xbase::Environment env;
    xbase::Table t(env);
    t.Open(copy, "QVOUT.DBF", true);
    MakeTags(t, 5);
    t.Query(".not. archived");
    t.CloseIndexes();
    unlink(t.CdxPath().c_str());
    t.Pack();
    MakeTags(t, 6);
    t.SetOrder(1);
    held = std::max(held, PeakMemoryMiB() - before);
    if (t.TagArea("DATEND") != 6 || t.RecCount() != LargeRows())
      state.SkipWithError("the rebuilt table lost rows or tags");
  }
  state.counters["rows"] = LargeRows();
  state.counters["held_MiB"] = held;
}
BENCHMARK(BM_BuildMissingIndexLarge)->Unit(benchmark::kMillisecond)->Iterations(1);

// The median repetition of each case: a synced write's time varies with what else
// the disk is doing, both ways, so neither the fastest nor the slowest is typical.
using RatioReporter = benchutil::TRatioReporter;

} // namespace

int main(int argc, char **argv) {
  // Repetitions of the cases run interleaved, so a busy spell of a shared machine
  // falls on ours and the peer's alike; options given on the command line win.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char *> args(argv, argv + argc);
  args.insert(args.begin() + 1, {interleave});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double small = reporter.Median("BM_Append/1000/iterations:40/repeats:5");
  double large = reporter.Median("BM_Append/100000/iterations:40/repeats:5");
  if (small > 0 && large > 0)
    std::printf("append growth %.2f\n", large / small);
  return 0;
}
