#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>
#include <unistd.h>

#include "xbase/table.h"

// The outgoing fax table with 10,000 rows, a fifth of them archived, and its five tags.
namespace {

const char *benchDir = nullptr; // outlives the static below, for the clean-up at exit

const std::string &Folder() {
  static const std::string folder = [] {
    std::string dir = std::filesystem::temp_directory_path().string() + "/xbase_bench_" +
                      std::to_string(getpid()) + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    benchDir = strdup(dir.c_str());
    std::atexit([] { std::filesystem::remove_all(benchDir); });
    xbase::Environment env;
    xbase::Table t(env);
    t.CreateNew(dir + "QVOUT.DBF", 2, 11);
    const struct {
      const char *name, *type;
      int width;
    } fields[] = {{"SUBJECT", "C", 50},  {"DATESENT", "D", 8}, {"TIMESENT", "C", 5},
                  {"RECIPIENT", "C", 35}, {"PHONE", "C", 25},   {"LASTRESULT", "C", 100},
                  {"FAXDOC", "C", 12},    {"FAXCOVER", "C", 12}, {"NOTES", "C", 50},
                  {"CODES", "C", 25},     {"ARCHIVED", "L", 1}};
    for (const auto &f : fields)
      t.CreateField(f.name, f.type, f.width, 0);
    t.CreateExec();
    // Synced appends one by one would take most of a minute: write the rows directly.
    std::vector<xbase::FieldDef> defs;
    for (const auto &f : fields)
      defs.push_back({f.name, static_cast<xbase::FieldType>(f.type[0]), f.width});
    xbase::ValidateFields(defs);
    const int recLen = defs.back().offset + defs.back().width;
    std::string rows;
    for (int i = 0; i < 10000; ++i) {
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
      const std::uint32_t count = 10000;
      char le[4] = {static_cast<char>(count & 0xFF), static_cast<char>(count >> 8), 0, 0};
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
  }();
  return folder;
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

// One append with five tags kept up to date, the data synced and the index rewritten.
void BM_Append(benchmark::State &state) {
  xbase::Environment env;
  xbase::Table t(env);
  t.Open(Folder(), "QVOUT.DBF", false);
  t.Query(".not. archived");
  for (auto _ : state) {
    t.Append();
    t.FieldByName("SUBJECT").SetAsString("appended");
    t.Post();
  }
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
