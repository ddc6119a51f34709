#include "bench/ratio_reporter.h"
#include <algorithm>
#include <benchmark/benchmark.h>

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
// index stays current and every size starts from the same table).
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

// A folder holding QVOUT.DBF with rows rows and its index.
std::string MakeTable(const std::string &name, int rowCount) {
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
  std::string rows;
  for (int i = 0; i < rowCount; ++i) {
    std::string rec(static_cast<std::size_t>(recLen), ' ');
    xbase::StoreText(defs[0], rec.data(), "Subject " + std::to_string((i * 7919) % 10000));
    xbase::StoreDate(defs[1], rec.data(), {2000 + i % 20, 1 + i % 12, 1 + i % 28});
    xbase::StoreText(defs[2], rec.data(), "10:00");
    xbase::StoreText(defs[3], rec.data(), "Recipient " + std::to_string(i % 97));
    xbase::StoreBool(defs[10], rec.data(), i % 5 == 0);
    rows += rec;
  }
  {
    std::fstream f(dir + "QVOUT.DBF", std::ios::in | std::ios::out | std::ios::binary);
    const auto count = static_cast<std::uint32_t>(rowCount);
    char le[4];
    platform::PutLE32(le, count);
    f.seekp(4);
    f.write(le, 4);
    f.seekp(32 + 32 * 11 + 1);
    f.write(rows.data(), static_cast<std::streamsize>(rows.size()));
    f.put(0x1A);
  }
  t.Open(dir, "QVOUT.DBF", true);
  const char *cond = ".not. deleted()";
  t.IndexTag("", "DATESENT", "DTOS(DATESENT)+TIMESENT", 0, true, cond);
  t.IndexTag("", "SUBJECT", "UPPER(SUBJECT)", 0, false, cond);
  t.IndexTag("", "RECIPIENT", "UPPER(RECIPIENT)", 0, false, cond);
  t.IndexTag("", "CODES", "UPPER(CODES)", 0, false, cond);
  t.IndexTag("", "ARCHIVED", "ARCHIVED", 0, false, cond);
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
