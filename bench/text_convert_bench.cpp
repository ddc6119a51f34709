// A 200-page text file to a fax, as whole processes: our qfftool against
// Ghostscript's gslp.ps on its Group 3 TIFF device (fixed-pitch 9-point Courier),
// in fine and normal resolution. Prints "text ratio fine" and "text ratio normal":
// our pages per second over Ghostscript's. Each program's output is checked before
// any timing (our page count, and Ghostscript's within 10 % of it).
#include "faximage/qff_format.h"

#include "bench/ratio_reporter.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int ourLinesPerPage = 60;
constexpr int pages = 200;

std::string folder, textFile;

// Lines of words up to 78 characters, the same every run.
void WriteText() {
  std::mt19937 rng(1);
  const char *words[] = {"fax",     "modem",     "invoice", "header",  "page",   "line",
                         "station", "quick",     "brown",   "fox",     "jumps",  "over",
                         "lazy",    "dog",       "number",  "total",   "amount", "due",
                         "date",    "signature", "receive", "transmit"};
  std::ofstream out(textFile);
  for (int i = 0; i < ourLinesPerPage * pages; ++i) {
    std::size_t n = 30 + rng() % 49;
    std::string line;
    while (line.size() < n)
      line += std::string(words[rng() % std::size(words)]) + " ";
    line.resize(n);
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    out << line << "\n";
  }
}

// Runs a program to its end with its output discarded; its exit status.
int Run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// QV_BENCH_QFFTOOL names another build of the tool, to compare two builds.
std::string OurTool() {
  const char *other = std::getenv("QV_BENCH_QFFTOOL");
  return other && *other ? other : QV_QFFTOOL;
}

std::vector<std::string> Ours(bool fine) {
  std::vector<std::string> argv = {
      OurTool(), "convert", "--type",
      "text",    textFile,  folder + (fine ? "ours_fine.QFF" : "ours_normal.QFF")};
  if (fine)
    argv.push_back("--fine");
  return argv;
}

std::vector<std::string> Ghostscript(bool fine) {
  return {"gs",
          "-q",
          "-dNOPAUSE",
          "-dBATCH",
          "-sDEVICE=tiffg3",
          fine ? "-r204x196" : "-r204x98",
          "--permit-file-read=" + textFile,
          "-sOutputFile=" + folder + (fine ? "gs_fine.tif" : "gs_normal.tif"),
          "--",
          "gslp.ps",
          "-B",
          "-fCourier9",
          textFile};
}

int QffPages(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(faximage::qffFileHeaderSize);
  if (!in.read(reinterpret_cast<char *>(head.data()), std::streamsize(head.size())))
    return -1;
  auto h = faximage::UnpackFileHeader(head.data());
  return h.Signature == faximage::qffSignature ? h.PageCount : -1;
}

int TiffPages(const std::string &path) {
  TIFFSetWarningHandler(nullptr);
  TIFF *t = TIFFOpen(path.c_str(), "r");
  if (!t)
    return -1;
  int n = TIFFNumberOfDirectories(t);
  TIFFClose(t);
  return n;
}

std::map<std::string, int> pageCounts;

bool Check() {
  bool ok = true;
  for (bool fine : {true, false}) {
    const char *res = fine ? "fine" : "normal";
    int ours = Run(Ours(fine)) == 0 ? QffPages(folder + "ours_" + res + ".QFF") : -1;
    int theirs = Run(Ghostscript(fine)) == 0 ? TiffPages(folder + "gs_" + res + ".tif") : -1;
    std::printf("%s: our pages %d, Ghostscript's %d\n", res, ours, theirs);
    if (ours != pages || theirs <= 0 || std::abs(theirs - ours) > ours / 10) {
      std::fprintf(stderr, "check failed (%s)\n", res);
      ok = false;
    }
    pageCounts[std::string("ours_") + res] = ours;
    pageCounts[std::string("gs_") + res] = theirs;
  }
  return ok;
}

void RegisterAll() {
  for (bool fine : {true, false})
    for (bool ours : {true, false}) {
      std::string name = std::string(ours ? "ours/" : "gs/") + (fine ? "fine" : "normal");
      benchmark::RegisterBenchmark(name.c_str(),
                                   [fine, ours](benchmark::State &state) {
                                     auto argv = ours ? Ours(fine) : Ghostscript(fine);
                                     for (auto _ : state)
                                       if (Run(argv) != 0)
                                         state.SkipWithError("the conversion failed");
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
}

using RatioReporter = benchutil::TRatioReporter;

} // namespace

int main(int argc, char **argv) {
  // Repetitions run interleaved, so a busy spell of a shared machine falls on both
  // programs alike; options given on the command line win.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=3";
  std::vector<char *> args(argv, argv + argc);
  args.insert(args.begin() + 1, {interleave, repetitions});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  folder = std::filesystem::temp_directory_path().string() + "/text_convert_bench_" +
           std::to_string(getpid()) + "/";
  std::filesystem::create_directories(folder);
  textFile = folder + "letters.txt";
  WriteText();
  bool ok = Check();
  RatioReporter reporter;
  if (ok) {
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  std::filesystem::remove_all(folder);
  if (!ok)
    return 1;
  auto &s = reporter.seconds;
  for (const char *res : {"fine", "normal"}) {
    double ours = s[std::string("ours/") + res], theirs = s[std::string("gs/") + res];
    if (ours > 0 && theirs > 0)
      std::printf("text ratio %s %.2f\n", res,
                  (pageCounts[std::string("ours_") + res] / ours) /
                      (pageCounts[std::string("gs_") + res] / theirs));
  }
  return 0;
}
