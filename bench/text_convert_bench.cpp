// A 200-page text file to a fax, as whole processes: our qfftool against
// Ghostscript's gslp.ps on its Group 3 TIFF device (fixed-pitch 9-point Courier),
// in fine and normal resolution. Prints "text ratio fine" and "text ratio normal":
// our pages per second over Ghostscript's. Each program's output is checked before
// any timing (our page count, and Ghostscript's within 10 % of it).
#include "faximage/qff_format.h"

#include "bench/ratio_reporter.h"
#include "bench/run_process.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace {

using benchutil::Run;

constexpr int ourLinesPerPage = 60;
constexpr int pages = 200;

std::string folder, textFile;

// Lines of words up to 78 characters, the same every run.
void WriteText() {
  // The fixed seed gives the same text every run. Each line aims at 30 to 78 characters (30 +
  // 0..48), is built from whole words plus spaces, cut to that length, and then loses trailing
  // spaces, so it can end shorter.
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

// QV_BENCH_QFFTOOL names another build of the tool, to compare two builds.
std::string OurTool() {
  // An unset or empty variable falls back to the build's own tool.
  const char *other = std::getenv("QV_BENCH_QFFTOOL");
  return other && *other ? other : QV_QFFTOOL;
}

// The output name depends on the resolution, so fine and normal runs do not overwrite each other's
// files.
std::vector<std::string> Ours(bool fine) {
  std::vector<std::string> argv = {
      OurTool(), "convert", "--type",
      "text",    textFile,  folder + (fine ? "ours_fine.QFF" : "ours_normal.QFF")};
  if (fine)
    argv.push_back("--fine");
  return argv;
}

// 204x196 and 204x98 dpi are the two fax resolutions. The read permission lets gslp.ps open the
// text file, and the arguments after "--" go to gslp.ps.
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

// Only the file header is read: a short file or a wrong signature gives -1, otherwise the page
// count the header states.
int QffPages(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(faximage::qffFileHeaderSize);
  if (!in.read(reinterpret_cast<char *>(head.data()), std::streamsize(head.size())))
    return -1;
  auto h = faximage::UnpackFileHeader(head.data());
  return h.Signature == faximage::qffSignature ? h.PageCount : -1;
}

// Warnings are silenced; each TIFF directory is one page.
int TiffPages(const std::string &path) {
  TIFFSetWarningHandler(nullptr);
  TIFF *t = TIFFOpen(path.c_str(), "r");
  if (!t)
    return -1;
  int n = TIFFNumberOfDirectories(t);
  TIFFClose(t);
  return n;
}

// Filled by Check and used by main for pages per second, since Ghostscript's page count may differ
// from ours.
std::map<std::string, int> pageCounts;

// Runs each program once, untimed, per resolution. Ours must give exactly 200 pages; Ghostscript's
// must be positive and within ours / 10 (integer division), so 215 passes and 221 fails. Counts
// are recorded even on failure.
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

// Four cases, named for example "ours/fine", under the same names main looks up in the reporter.
void RegisterAll() {
  for (bool fine : {true, false})
    for (bool ours : {true, false})
      benchutil::RegisterRun(std::string(ours ? "ours/" : "gs/") + (fine ? "fine" : "normal"),
                             ours ? Ours(fine) : Ghostscript(fine));
}

using RatioReporter = benchutil::TRatioReporter;

} // namespace

// The folder name carries the process id so runs at the same time keep apart. Nothing is
// registered or timed unless Check passed, and the folder is removed on both paths.
int main(int argc, char **argv) {
  benchutil::InitializeInterleaved(argc, argv, 3);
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
    // seconds holds each case's fastest repetition, and a missing case reads 0, hence the test.
    // Ours at 200 pages in 2 s (100 per second) against Ghostscript at 210 pages in 7 s (30 per
    // second) prints 3.33.
    double ours = s[std::string("ours/") + res], theirs = s[std::string("gs/") + res];
    if (ours > 0 && theirs > 0)
      std::printf("text ratio %s %.2f\n", res,
                  (pageCounts[std::string("ours_") + res] / ours) /
                      (pageCounts[std::string("gs_") + res] / theirs));
  }
  return 0;
}
