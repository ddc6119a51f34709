// Print-to-fax speed: 100 dense pages rendered and coded into a QFF, against
// Ghostscript's own fax device and against Ghostscript rendering alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/run_program.h"
#include "printdriver/render.h"

namespace {

constexpr int kPages = 100;

std::string Scratch() {
  static std::string dir = [] {
    char templ[] = "/tmp/qv-bench-XXXXXX";
    return std::string(mkdtemp(templ)) + "/";
  }();
  return dir;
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
  rmdir(Scratch().c_str());
}
BENCHMARK(BM_PrintToQff)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
