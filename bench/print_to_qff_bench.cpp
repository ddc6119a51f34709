// Print-to-fax speed: 100 dense pages rendered and coded into a QFF, against
// Ghostscript's own fax device and against Ghostscript rendering alone (wall
// time); and the CPU time of the backend's render path, Ghostscript's share
// included, against Ghostscript's fax device on a 20-page text PDF and a
// 5-page image PDF.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/run_program.h"
#include "printdriver/render.h"

namespace {

constexpr int kPages = 100;

// A folder of this run, removed at exit (each case removes its files).
std::string Scratch() {
  static const struct Folder {
    std::string path;
    Folder() {
      char templ[] = "/tmp/qv-bench-XXXXXX";
      path = std::string(mkdtemp(templ)) + "/";
    }
    ~Folder() { rmdir(path.c_str()); }
  } folder;
  return folder.path;
}

// The dense page repeated: one PostScript program of kPages pages.
std::string Document() {
  static std::string path = [] {
    std::ifstream in(QV_BENCH_DATA "/dense_page.ps");
    std::stringstream page;
    page << in.rdbuf();
    std::string body = page.str().substr(page.str().find('\n') + 1);
    std::string p = Scratch() + "dense100.ps";
    std::ofstream out(p);
    out << "%!PS\n";
    for (int i = 0; i < kPages; ++i)
      out << body;
    return p;
  }();
  return path;
}

std::vector<std::string> Ghostscript(const std::string &device, const std::string &output) {
  return {"gs",
          "-q",
          "-dSAFER",
          "-dBATCH",
          "-dNOPAUSE",
          "-sDEVICE=" + device,
          "-r204x196",
          "-sPAPERSIZE=a4",
          "-dFIXEDMEDIA",
          "-dFitPage",
          "-sOutputFile=" + output,
          Document()};
}

double Seconds(const std::function<void()> &work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PrintToQff(benchmark::State &state) {
  double faxDevice = 0, renderOnly = 0, ours = 0;
  for (auto _ : state) {
    faxDevice = Seconds([] { platform::RunProgram(Ghostscript("tiffg3", Scratch() + "g3.tif")); });
    renderOnly = Seconds([] {
      platform::TChildProcess gs;
      gs.Start(Ghostscript("pbmraw", "-"), {});
      char buffer[65536];
      while (read(gs.StdoutFd(), buffer, sizeof(buffer)) > 0) {
      } // drained
      gs.Wait();
    });
    ours = Seconds([] {
      printdriver::TRenderResult r =
          printdriver::RenderToQff(Document(), {}, Scratch() + "out.QFF");
      if (!r.Ok || r.Pages != kPages)
        std::fprintf(stderr, "render failed: %s\n", r.Error.c_str());
    });
  }
  state.counters["ghostscript_fax_pages_per_s"] = kPages / faxDevice;
  state.counters["ghostscript_render_pages_per_s"] = kPages / renderOnly;
  state.counters["print_to_qff_pages_per_s"] = kPages / ours;
  std::printf("print-to-QFF vs Ghostscript fax device: ratio %.2f (goal 1.3)\n", faxDevice / ours);
  std::printf("vs Ghostscript rendering alone: ratio %.2f (goal 0.75)\n", renderOnly / ours);
  for (const char *name : {"g3.tif", "out.QFF", "dense100.ps"})
    std::remove((Scratch() + name).c_str());
}
BENCHMARK(BM_PrintToQff)->Iterations(1)->Unit(benchmark::kMillisecond);

// User and system time of this process or of its waited-for children.
double CpuSeconds(int who) {
  rusage r{};
  getrusage(who, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The CPU time of work, and in own the share of this process (not Ghostscript's).
double CpuOf(const std::function<void()> &work, double *own = nullptr) {
  double self = CpuSeconds(RUSAGE_SELF), children = CpuSeconds(RUSAGE_CHILDREN);
  work();
  self = CpuSeconds(RUSAGE_SELF) - self;
  if (own)
    *own = self;
  return self + CpuSeconds(RUSAGE_CHILDREN) - children;
}

bool Run(const std::vector<std::string> &argv) {
  platform::TRunResult r = platform::RunProgram(argv);
  if (!r.Started || r.ExitCode != 0)
    std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r.Stderr.c_str());
  return r.Started && r.ExitCode == 0;
}

// Twenty dense text pages as a PDF.
std::string TextPdf() {
  std::string path = Scratch() + "text20.pdf";
  std::vector<std::string> argv = {
      "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sPAPERSIZE=a4",
      "-o", path};
  for (int i = 0; i < 20; ++i)
    argv.push_back(QV_BENCH_DATA "/dense_page.ps");
  return Run(argv) ? path : std::string();
}

// Five colour photos (plasma fractals, 200 dpi, JPEG) filling A4 pages, as a PDF.
std::string ImagePdf() {
  std::string tiff = Scratch() + "photos.tif", path = Scratch() + "image5.pdf";
  std::vector<std::string> argv = {"convert"};
  for (int i = 0; i < 5; ++i)
    for (const char *arg : {"-seed", "", "-size", "1654x2339", "plasma:fractal"})
      argv.push_back(*arg ? arg : std::to_string(100 + i));
  for (const char *arg : {"-density", "200", "-units", "PixelsPerInch", "-compress", "JPEG"})
    argv.push_back(arg);
  argv.push_back(tiff);
  bool ok = Run(argv) && Run({"tiff2pdf", "-j", "-q", "90", "-o", path, tiff});
  std::remove(tiff.c_str());
  return ok ? path : std::string();
}

// Alternating runs, the least CPU time of each side kept: on a shared machine
// the others measure the neighbours.
void PrintCpu(const std::string &name, const std::string &pdf, int pages) {
  if (pdf.empty()) {
    std::printf("%s: no document, skipped\n", name.c_str());
    return;
  }
  double ours = 1e9, own = 0, faxDevice = 1e9;
  const int runs =
      std::max(1, std::atoi(std::getenv("QV_BENCH_RUNS") ? std::getenv("QV_BENCH_RUNS") : "3"));
  for (int i = 0; i < runs; ++i) {
    double runOwn = 0;
    double run = CpuOf(
        [&] {
          printdriver::TRenderResult r = printdriver::RenderToQff(pdf, {}, Scratch() + "out.QFF");
          if (!r.Ok || r.Pages != pages)
            std::fprintf(stderr, "render failed: %s\n", r.Error.c_str());
        },
        &runOwn);
    if (run < ours) {
      ours = run;
      own = runOwn;
    }
    std::vector<std::string> gs = {"gs",
                                   "-q",
                                   "-dSAFER",
                                   "-dBATCH",
                                   "-dNOPAUSE",
                                   "-sDEVICE=tiffg3",
                                   "-r204x196",
                                   "-sPAPERSIZE=a4",
                                   "-dFIXEDMEDIA",
                                   "-dFitPage",
                                   "-sOutputFile=" + Scratch() + "g3.tif",
                                   pdf};
    faxDevice = std::min(faxDevice, CpuOf([&] { Run(gs); }));
  }
  std::printf("%s: print-to-QFF %.3f s CPU (%.3f s of it outside Ghostscript), Ghostscript "
              "tiffg3 %.3f s CPU: ratio %.2f (goal 1.3)\n",
              name.c_str(), ours, own, faxDevice, faxDevice / ours);
}

void BM_PrintToQffCpu(benchmark::State &state) {
  for (auto _ : state) {
    PrintCpu("20-page text PDF", TextPdf(), 20);
    PrintCpu("5-page image PDF", ImagePdf(), 5);
  }
  for (const char *name : {"g3.tif", "out.QFF", "text20.pdf", "image5.pdf"})
    std::remove((Scratch() + name).c_str());
}
BENCHMARK(BM_PrintToQffCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
