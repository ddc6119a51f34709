// Print-to-fax speed: 100 dense pages rendered and coded into a QFF, against
// Ghostscript's own fax device and against Ghostscript rendering alone (wall
// time); and the CPU time of the backend's render path, Ghostscript's share
// included, against Ghostscript's fax device on a 20-page text PDF and a
// 5-page image PDF. Every document is checked to render as the inked A4 pages
// it claims, and every QFF made to have no blank page, before a ratio counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/bench_documents.h"
#include "faximage/unpacker.h"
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
    ~Folder() {
      std::remove((path + "dense" + std::to_string(kPages) + ".ps").c_str());
      rmdir(path.c_str());
    }
  } folder;
  return folder.path;
}

// The document when it renders as kPages inked A4 pages, else empty (and why).
std::string Checked(const std::string &document, int pages) {
  if (document.empty())
    return {};
  std::string fault = benchdoc::CheckDocument(document, pages);
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    return {};
  }
  return document;
}

// Empty when every page of the QFF at path has black on it, else which has not.
std::string BlankQffPage(const std::string &path, int pages) {
  faximage::UnpackerPtr u;
  faximage::NewUnpacker(u, nullptr, nullptr);
  faximage::ClearUnpackerFlags(*u, faximage::ufYield);
  for (int page = 1; page <= pages; ++page) {
    faximage::MonoImage image;
    if (faximage::UnpackPageToBitmap(*u, path, uint32_t(page), false, image) != 0 ||
        std::all_of(image.Bytes.begin(), image.Bytes.end(), [](uint8_t b) { return b == 0; }))
      return path + ": page " + std::to_string(page) + " is blank or unreadable";
  }
  return {};
}

// The dense page repeated: one PostScript program of kPages pages, checked.
std::string Document() {
  static std::string path = [] {
    std::string p = benchdoc::DensePostScript(Scratch(), QV_BENCH_DATA "/dense_page.ps", kPages);
    return Checked(p, kPages);
  }();
  return path;
}

// The render's options, in this run's folder (private: made by mkdtemp).
printdriver::TRenderOptions RenderOptions() {
  printdriver::TRenderOptions options;
  options.Folder = Scratch();
  return options;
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
  if (Document().empty()) {
    state.SkipWithError("the dense document does not render as its pages");
    return;
  }
  double faxDevice = 0, renderOnly = 0, ours = 0;
  std::string fault;
  for (auto _ : state) {
    faxDevice = Seconds([] { platform::RunProgram(Ghostscript("tiffg3", Scratch() + "g3.tif")); });
    renderOnly = Seconds([] {
      platform::TChildProcess gs;
      gs.Start(printdriver::GhostscriptArguments({}, Document()), {}); // as the render runs it
      char buffer[65536];
      while (read(gs.StdoutFd(), buffer, sizeof(buffer)) > 0) {
      } // drained
      gs.Wait();
    });
    ours = Seconds([&] {
      printdriver::TRenderResult r =
          printdriver::RenderToQff(Document(), RenderOptions(), Scratch() + "out.QFF");
      if (!r.Ok || r.Pages != kPages)
        fault = "render failed: " + r.Error;
    });
    if (fault.empty())
      fault = BlankQffPage(Scratch() + "out.QFF", kPages);
  }
  for (const char *name : {"g3.tif", "out.QFF"})
    std::remove((Scratch() + name).c_str());
  if (!fault.empty()) {
    state.SkipWithError(fault.c_str());
    return;
  }
  state.counters["ghostscript_fax_pages_per_s"] = kPages / faxDevice;
  state.counters["ghostscript_render_pages_per_s"] = kPages / renderOnly;
  state.counters["print_to_qff_pages_per_s"] = kPages / ours;
  std::printf("print-to-QFF vs Ghostscript fax device: ratio %.2f (goal 1.3)\n", faxDevice / ours);
  std::printf("vs Ghostscript rendering alone: ratio %.2f (goal 0.75)\n", renderOnly / ours);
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Passes of our render path and Ghostscript's fax device, which goes first
// alternating: on a shared machine a busy spell falls on both alike. Prints the
// median ratio of CPU times and its range; no ratio unless the document is what
// the name says and every pass gave its pages, none blank.
void PrintCpu(const std::string &name, const std::string &pdf, int pages, double goal) {
  if (pdf.empty()) {
    std::printf("%s: no document that renders as its pages; no ratio\n", name.c_str());
    return;
  }
  const int runs =
      std::max(1, std::atoi(std::getenv("QV_BENCH_RUNS") ? std::getenv("QV_BENCH_RUNS") : "5"));
  std::vector<double> ours, own, faxDevice, ratios;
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
  std::string fault;
  for (int i = 0; i < runs && fault.empty(); ++i) {
    double runOwn = 0, run = 0, peer = 0;
    auto render = [&] {
      run = CpuOf(
          [&] {
            printdriver::TRenderResult r =
                printdriver::RenderToQff(pdf, RenderOptions(), Scratch() + "out.QFF");
            if (!r.Ok || r.Pages != pages)
              fault = "render failed: " + r.Error;
          },
          &runOwn);
    };
    auto device = [&] {
      peer = CpuOf([&] {
        if (!benchdoc::Run(gs))
          fault = "Ghostscript's fax device failed";
      });
    };
    if (i % 2) {
      device();
      render();
    } else {
      render();
      device();
    }
    if (fault.empty() && i == 0)
      fault = BlankQffPage(Scratch() + "out.QFF", pages);
    ours.push_back(run);
    own.push_back(runOwn);
    faxDevice.push_back(peer);
    ratios.push_back(peer / run);
  }
  for (const char *file : {"g3.tif", "out.QFF"})
    std::remove((Scratch() + file).c_str());
  if (!fault.empty()) {
    std::printf("%s: %s; no ratio\n", name.c_str(), fault.c_str());
    return;
  }
  std::printf("%s: print-to-QFF %.3f s CPU (%.3f s of it outside Ghostscript), Ghostscript "
              "tiffg3 %.3f s CPU (medians of %d): ratio %.2f, %.2f-%.2f over the passes "
              "(goal %.1f)\n",
              name.c_str(), Median(ours), Median(own), Median(faxDevice), runs, Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), goal);
}

void BM_PrintToQffCpu(benchmark::State &state) {
  for (auto _ : state) {
    std::string folder = Scratch();
    std::string text = Checked(benchdoc::TextPdf(folder, QV_BENCH_DATA "/dense_page.ps"), 20);
    std::string image = Checked(benchdoc::ImagePdf(folder), 5);
    PrintCpu("20-page text PDF", text, 20, 1.5);
    PrintCpu("5-page image PDF", image, 5, 1.0);
  }
  for (const char *name : {"text20.pdf", "image5.pdf"})
    std::remove((Scratch() + name).c_str());
}
BENCHMARK(BM_PrintToQffCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
