// One fine page coded per process, as a user's script runs it: qfftool encode
// (PBM to QFF) against tiffcp -c g3 (uncompressed TIFF to Group 3), and qfftool
// decode against tiffcp -c none, on the dense text page of bench/data. Most of
// such a run is the program's start, so this measures what qfftool loads as much
// as its codec. Prints "page encode ratio" and "page decode ratio": tiffcp's
// time over ours. The inputs are checked first: a whole fine page with ink, the
// same bits in the PBM and the TIFF, and each program's output decodes to them.
#include "bench/bench_page.h"
#include "bench/ratio_reporter.h"
#include "bench/run_process.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace {

using benchutil::Run;

std::string folder;
benchpage::Page page;

// QV_BENCH_QFFTOOL names another build of the tool, to compare two builds.
std::string OurTool() {
  const char *other = std::getenv("QV_BENCH_QFFTOOL");
  return other && *other ? other : QV_QFFTOOL;
}

std::string At(const char *name) { return folder + name; }

bool WritePbm(const std::string &path) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << page.width << " " << page.rows << "\n";
  out.write(reinterpret_cast<const char *>(page.bits.data()), std::streamsize(page.bits.size()));
  return bool(out);
}

bool SameAsPage(const benchpage::Page &other) {
  return other.rows == page.rows && other.bits == page.bits;
}

// The PBM qfftool decode writes, as a page.
bool LoadPbm(const std::string &path, benchpage::Page &out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  uint32_t width = 0;
  in >> magic >> width >> out.rows;
  in.get();
  out.bits.assign(size_t(out.rows) * out.width / 8, 0);
  in.read(reinterpret_cast<char *>(out.bits.data()), std::streamsize(out.bits.size()));
  return in && magic == "P4" && width == out.width;
}

std::vector<std::string> Case(bool ours, bool encode) {
  if (ours)
    return encode
               ? std::vector<std::string>{OurTool(), "encode", "--fine", At("page.pbm"),
                                          At("out.QFF")}
               : std::vector<std::string>{OurTool(), "decode", At("page.QFF"), "1", At("out.pbm")};
  return encode ? std::vector<std::string>{"tiffcp", "-c", "g3", At("raw.tif"), At("out.tif")}
                : std::vector<std::string>{"tiffcp", "-c", "none", At("g3.tif"), At("raw-out.tif")};
}

bool Check() {
  size_t ink = 0;
  for (uint8_t b : page.bits)
    ink += size_t(__builtin_popcount(b));
  double share = double(ink) / (double(page.bits.size()) * 8);
  std::printf("page: %u x %u, %.1f %% black\n", page.width, page.rows, share * 100);
  if (page.rows < 2000 || share < 0.02 || share > 0.5) {
    std::fprintf(stderr, "check failed: not a whole fine page of text\n");
    return false;
  }
  benchpage::Page back;
  bool ok = WritePbm(At("page.pbm")) &&
            Run({"tiffcp", "-c", "none", QV_BENCH_DATA "/dense_page.tif", At("raw.tif")}) == 0 &&
            benchpage::Load(At("raw.tif"), back) && SameAsPage(back) &&
            Run({"tiffcp", "-c", "g3", At("raw.tif"), At("g3.tif")}) == 0 &&
            benchpage::Load(At("g3.tif"), back) && SameAsPage(back);
  if (!ok)
    std::fprintf(stderr, "check failed: the TIFF inputs or tiffcp's G3 page\n");
  bool ours = ok && Run(Case(true, true)) == 0 &&
              std::filesystem::copy_file(At("out.QFF"), At("page.QFF")) &&
              Run(Case(true, false)) == 0 && LoadPbm(At("out.pbm"), back) && SameAsPage(back);
  if (ok && !ours)
    std::fprintf(stderr, "check failed: %s encode and decode do not give the page back\n",
                 OurTool().c_str());
  return ours;
}

void RegisterAll() {
  for (bool encode : {true, false})
    for (bool ours : {true, false})
      benchutil::RegisterRun(std::string(ours ? "qfftool/" : "tiffcp/") +
                                 (encode ? "encode" : "decode"),
                             Case(ours, encode));
}

} // namespace

int main(int argc, char **argv) {
  benchutil::InitializeInterleaved(argc, argv, 5);
  folder = std::filesystem::temp_directory_path().string() + "/page_process_bench_" +
           std::to_string(getpid()) + "/";
  std::filesystem::create_directories(folder);
  bool ok = benchpage::Load(QV_BENCH_DATA "/dense_page.tif", page) && Check();
  benchutil::TRatioReporter reporter;
  if (ok) {
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  std::filesystem::remove_all(folder);
  if (!ok)
    return 1;
  for (const char *what : {"encode", "decode"}) {
    double ours = reporter.seconds[std::string("qfftool/") + what];
    double theirs = reporter.seconds[std::string("tiffcp/") + what];
    if (ours > 0 && theirs > 0)
      std::printf("page %s ratio %.2f\n", what, theirs / ours);
  }
  return 0;
}
