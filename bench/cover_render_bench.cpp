// Cover page rendering: a dense template drawn into a QFF page with
// MakeCoverSheetFax, against Ghostscript drawing the same texts and shapes
// into G3 TIFF pages. Prints "render ratio" = our pages per second divided by
// Ghostscript's; the goal is at least 1.
#include "bench/dense_cover_page.h"
#include "coverdesign/cover_render.h"
#include "coverdesign/cover_template.h"
#include "coverdesign/qt/cover_sheet.h"
#include "tests/common/test_dirs.h"
#include "tests/faximage/support/tiff_peer.h"

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace coverdesign;

namespace {

constexpr int kGsPagesPerStart = 50;
constexpr int kPageOffset = 98; // the renderer's shift on the fax page
constexpr int kTextPoints = qvbench::kDenseTextPoints;

using TBenchPage = qvbench::TDenseCoverPage;

const TBenchPage &Page() {
  static const TBenchPage page = [] {
    qvtest::PrepareTestDirs();
    std::atexit(qvtest::RemoveTestDirs);
    return qvbench::MakeDenseCoverPage(qvtest::ScratchDir() + "dense.FCT");
  }();
  return page;
}

// The same drawing in PostScript, in page pixels with y downwards.
std::string PostScript(const TBenchPage &p) {
  const int px = FontPixelSize(kTextPoints * 2);
  const int ascent = px * 905 / 1000;
  // R, RR and E build a rectangle, a rounded rectangle and an ellipse path
  // from x y w h (RR also takes the corner radius); W fills white and B
  // black before the outline is stroked.
  std::string ps =
      "%!PS\n"
      "/R { 4 dict begin /h exch def /w exch def /y exch def /x exch def\n"
      "  x y moveto w 0 rlineto 0 h rlineto w neg 0 rlineto closepath end } def\n"
      "/RR { 5 dict begin /r exch def /h exch def /w exch def /y exch def /x exch def\n"
      "  x r add y moveto x w add y x w add y h add r arct\n"
      "  x w add y h add x y h add r arct x y h add x y r arct\n"
      "  x y x w add y r arct closepath end } def\n"
      "/E { 4 dict begin /h exch def /w exch def /y exch def /x exch def\n"
      "  matrix currentmatrix x w 2 div add y h 2 div add translate\n"
      "  w 2 div h 2 div scale 0 0 1 0 360 arc setmatrix end } def\n"
      "/W { gsave 1 setgray fill grestore stroke } def\n"
      "/B { gsave 0 setgray fill grestore stroke } def\n"
      "/Page {\n72 204 div 72 196 div scale 0 2156 translate 1 -1 scale\n"
      "/Helvetica findfont [" +
      std::to_string(px) + " 0 0 -" + std::to_string(px) +
      " 0 0] makefont setfont 2 setlinewidth\n";
  auto at = [](int design) { return std::to_string(design * 2 + kPageOffset); };
  auto text = [&](int left, int top, const std::string &s, int dy = 0) {
    ps += at(left) + " " + std::to_string(top * 2 + kPageOffset + ascent + dy) + " moveto (" + s +
          ") show\n";
  };
  for (const TCoverTemplateRecord &r : p.Records) {
    const std::string x = at(r.Left), y = at(r.Top), w = std::to_string(r.Width * 2),
                      h = std::to_string(r.Height * 2);
    switch (r.Kind) {
    case cokLabel:
      text(r.Left, r.Top, r.Caption);
      break;
    case cokField:
      text(r.Left, r.Top, p.Values.Field(r.P6));
      break;
    case cokImportance:
      text(r.Left, r.Top, kImportanceCaption);
      break;
    case cokShape: {
      const char *path = r.P1 >= 4 ? " E" : r.P1 >= 2 ? " RR" : " R";
      const std::string corner = std::to_string(std::max(r.Width, r.Height) * 2 * r.P5 / 200);
      ps += x + " " + y + " " + w + " " + h + (r.P1 >= 2 && r.P1 < 4 ? " " + corner : "") + path +
            (r.P2 == 0   ? " stroke\n"
             : r.P2 == 1 ? " W\n"
                         : " B\n");
      break;
    }
    case cokLine: {
      const char *moves[] = {" moveto W 0 rlineto", " moveto 0 H rlineto",
                             " H add moveto W H neg rlineto", " moveto W H rlineto"};
      ps += "/W " + w + " def /H " + h + " def " + x + " " + y + moves[r.P4 % 4] + " stroke\n";
      break;
    }
    case cokMessage:
      for (size_t i = 0; i < p.Lines.size(); ++i)
        text(r.Left, r.Top, p.Lines[i], int(i) * (px + px / 7));
      break;
    }
  }
  ps += "} def\n" + std::to_string(kGsPagesPerStart) + " { gsave Page grestore showpage } repeat\n";
  return ps;
}

// Rates of the last (longest) run of each benchmark, for the ratio.
double ourPagesPerSecond = 0;
double gsPagesPerSecond = 0;

double PagesPerSecond(int64_t pages, std::chrono::steady_clock::time_point start) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds > 0 ? double(pages) / seconds : 0;
}

// Our page must be what was drawn: libtiff decodes it to the same raster.
bool CheckOurPage(const std::string &qff, const TBenchPage &p) {
  faximage::MonoImage drawn = DrawCoverSheetPage(p.Template, p.Values, p.Message);
  int errors = 0;
  auto rows = fxtest::LibtiffDecode(fxtest::RecordPayload(fxtest::ReadBytes(qff), 1),
                                    kCoverPageWidth, kCoverPageHeight, errors);
  if (errors != 0 || rows.size() != size_t(kCoverPageHeight))
    return false;
  for (uint32_t y = 0; y < drawn.Height; ++y)
    if (!std::equal(rows[y].begin(), rows[y].end(), drawn.Bytes.begin() + long(y * drawn.Stride)))
      return false;
  return true;
}

void BM_OurCoverPage(benchmark::State &state) {
  const TBenchPage &p = Page();
  const std::string out = qvtest::ScratchDir() + "cover.QFF";
  std::string result;
  MakeCoverSheetFax(out, p.Template, p.Values, p.Message, result);
  if (!CheckOurPage(result, p)) {
    state.SkipWithError("libtiff does not decode our page to the drawn raster");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    MakeCoverSheetFax(out, p.Template, p.Values, p.Message, result);
  ourPagesPerSecond = PagesPerSecond(state.iterations(), start);
  state.counters["pages/s"] = ourPagesPerSecond;
}

void BM_GhostscriptPages(benchmark::State &state) {
  const TBenchPage &p = Page();
  const std::string ps = qvtest::ScratchDir() + "dense.ps", tif = qvtest::ScratchDir() + "gs.tif";
  std::ofstream(ps) << PostScript(p);
  const std::vector<std::string> argv = {
      "gs",        "-q",          "-dNOPAUSE",           "-dBATCH", "-dSAFER", "-sDEVICE=tiffg3",
      "-r204x196", "-g1728x2156", "-sOutputFile=" + tif, ps};
  std::string output;
  if (fxtest::RunProgram(argv, &output) != 0) {
    state.SkipWithError(("gs failed: " + output).c_str());
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    fxtest::RunProgram(argv, &output);
  gsPagesPerSecond = PagesPerSecond(state.iterations() * kGsPagesPerStart, start);
  state.counters["pages/s"] = gsPagesPerSecond;
}

void BM_RenderRatio(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ourPagesPerSecond);
  const double ratio = gsPagesPerSecond > 0 ? ourPagesPerSecond / gsPagesPerSecond : 0;
  state.counters["render ratio"] = ratio;
  std::printf("render ratio %.2f (ours %.1f pages/s, Ghostscript %.1f pages/s)\n", ratio,
              ourPagesPerSecond, gsPagesPerSecond);
}

} // namespace

BENCHMARK(BM_OurCoverPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GhostscriptPages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderRatio)->Iterations(1);

// The application ends before Qt's own statics: a static one would outlive the
// font caches they hold, and the sanitizer run reports those as leaks.
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
