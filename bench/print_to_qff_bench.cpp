// Print-to-fax speed: 100 dense pages rendered and coded into a QFF, against
// Ghostscript's own fax device and against Ghostscript rendering alone (wall
// time); and the CPU time of the render path, Ghostscript's share included,
// against Ghostscript's fax device (as it comes, and with the fast colour
// handling the render uses) on a 20-page text PDF and a 5-page image PDF, beside
// what Ghostscript alone costs (its start-up, and drawing the same pages into
// /dev/null). Every document is checked to render as the inked A4 pages it
// claims, and every QFF made to have no blank page, before a ratio counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "bench/bench_documents.h"
#include "faximage/unpacker.h"
#include "ntctl/render.h"
#include "platform/run_program.h"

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
ntctl::TRenderOptions RenderOptions() {
  ntctl::TRenderOptions options;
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
      // As the render runs it, its pages left in their files.
      platform::RunProgram(ntctl::GhostscriptArguments(RenderOptions(), Document()),
                           ntctl::HelperRunOptions(RenderOptions()));
    });
    for (int page = 1; page <= kPages; ++page)
      std::remove((Scratch() + "page-" + std::to_string(page) + ".pbm").c_str());
    ours = Seconds([&] {
      ntctl::TRenderResult r =
          ntctl::RenderToQff(Document(), RenderOptions(), Scratch() + "out.QFF");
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

// Passes of our render path and of Ghostscript's fax device (tiffg3, same
// resolution and paper), with its default colour handling and with the
// -dUseFastColor=true our render uses, in turns whose order changes every
// pass: on a shared machine a busy spell falls on all alike. Prints the median
// ratios of CPU times and their ranges; no ratio unless the document is what
// pages says and every pass gave its pages, none blank. Two more passes show
// what no path through Ghostscript avoids: its start-up alone, and its drawing
// the very pages our render gets (its arguments, environment and limits) into
// /dev/null; the fax device's time over the latter is the best ratio any path
// that codes those pages could reach.
void PrintCpu(const std::string &name, const std::string &pdf, int pages, double goal) {
  if (pdf.empty()) {
    std::printf("%s: no document that renders as its pages; no ratio\n", name.c_str());
    return;
  }
  const int runs =
      std::max(1, std::atoi(std::getenv("QV_BENCH_RUNS") ? std::getenv("QV_BENCH_RUNS") : "5"));
  auto faxDevice = [&](bool fastColor) {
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
    if (fastColor)
      gs.insert(gs.begin() + 5, "-dUseFastColor=true");
    return gs;
  };
  std::string fault;
  // Our render's Ghostscript writing into /dev/null, on pdf or (start-up
  // alone) on nothing.
  auto drawOnly = [&](bool document) {
    std::vector<std::string> gs = ntctl::GhostscriptArguments(RenderOptions(), pdf);
    for (std::string &argument : gs)
      if (argument.starts_with("-sOutputFile="))
        argument = "-sOutputFile=/dev/null";
    if (!document) {
      gs.back() = "-c";
      gs.push_back("quit");
    }
    return CpuOf([&] {
      platform::TRunResult r = platform::RunProgram(gs, ntctl::HelperRunOptions(RenderOptions()));
      if (!r.Started || r.ExitCode != 0)
        fault = "Ghostscript drawing into /dev/null failed: " + r.Stderr;
    });
  };
  std::vector<double> ours, own, plain, fast, plainRatios, fastRatios, start, draw, ceiling;
  auto peerCpu = [&](const std::vector<std::string> &gs) {
    return CpuOf([&] {
      if (!benchdoc::Run(gs))
        fault = "Ghostscript's fax device failed";
    });
  };
  for (int i = 0; i < runs && fault.empty(); ++i) {
    double runOwn = 0, run = 0, peer = 0, fastPeer = 0, startUp = 0, drawn = 0;
    std::function<void()> steps[] = {
        [&] {
          run = CpuOf(
              [&] {
                ntctl::TRenderResult r =
                    ntctl::RenderToQff(pdf, RenderOptions(), Scratch() + "out.QFF");
                if (!r.Ok || r.Pages != pages)
                  fault = "render failed: " + r.Error;
              },
              &runOwn);
        },
        [&] { peer = peerCpu(faxDevice(false)); }, [&] { fastPeer = peerCpu(faxDevice(true)); },
        [&] { startUp = drawOnly(false); }, [&] { drawn = drawOnly(true); }};
    const int count = int(std::size(steps));
    for (int step = 0; step < count; ++step)
      steps[(i + step) % count]();
    if (fault.empty() && i == 0)
      fault = BlankQffPage(Scratch() + "out.QFF", pages);
    ours.push_back(run);
    own.push_back(runOwn);
    plain.push_back(peer);
    fast.push_back(fastPeer);
    plainRatios.push_back(peer / run);
    fastRatios.push_back(fastPeer / run);
    start.push_back(startUp);
    draw.push_back(drawn);
    ceiling.push_back(peer / drawn);
  }
  for (const char *file : {"g3.tif", "out.QFF"})
    std::remove((Scratch() + file).c_str());
  if (!fault.empty()) {
    std::printf("%s: %s; no ratio\n", name.c_str(), fault.c_str());
    return;
  }
  std::printf("%s, the same pages (A4, 204x196 dpi) each way, medians of %d passes:\n"
              "  print-to-QFF %.3f s CPU (%.3f s of it outside Ghostscript)\n"
              "  vs Ghostscript tiffg3 as it comes %.3f s CPU: ratio %.2f, %.2f-%.2f (goal %.1f)\n"
              "  vs Ghostscript tiffg3 -dUseFastColor=true, as ours %.3f s CPU: ratio %.2f, "
              "%.2f-%.2f\n"
              "  what no path through Ghostscript avoids: its start-up %.3f s CPU; drawing our "
              "pages\n"
              "  into /dev/null %.3f s CPU, so the best ratio a path coding them can reach is "
              "%.2f, %.2f-%.2f\n",
              name.c_str(), runs, Median(ours), Median(own), Median(plain), Median(plainRatios),
              *std::min_element(plainRatios.begin(), plainRatios.end()),
              *std::max_element(plainRatios.begin(), plainRatios.end()), goal, Median(fast),
              Median(fastRatios), *std::min_element(fastRatios.begin(), fastRatios.end()),
              *std::max_element(fastRatios.begin(), fastRatios.end()), Median(start), Median(draw),
              Median(ceiling), *std::min_element(ceiling.begin(), ceiling.end()),
              *std::max_element(ceiling.begin(), ceiling.end()));
}

void BM_PrintToQffCpu(benchmark::State &state) {
  for (auto _ : state) {
    std::string folder = Scratch();
    std::string text = Checked(benchdoc::TextPdf(folder, QV_BENCH_DATA "/dense_page.ps"), 20);
    std::string image = Checked(benchdoc::ImagePdf(folder), 5);
    PrintCpu("20-page text PDF (the dense text page 20 times)", text, 20, 1.5);
    PrintCpu("5-page image PDF (a colour photograph filling each page)", image, 5, 1.0);
  }
  for (const char *name : {"text20.pdf", "image5.pdf"})
    std::remove((Scratch() + name).c_str());
}
BENCHMARK(BM_PrintToQffCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
