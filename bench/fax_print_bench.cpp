// The fax printer printing ten dense fixture pages into a PDF (fit to page,
// header and footer) against tiff2pdf turning the same pages, as a G3 TIFF,
// into a PDF in a child process.
#include "bench/bench_page.h"
#include "faximage/qt/fax_printer.h"

#include "bench/ratio_reporter.h"
#include "bench/run_process.h"
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <unistd.h>

using namespace faximage;

namespace {

// The page count used for the QFF copies, the TIFF pages and the 1-bit image count CheckResults
// demands.
constexpr int pages = 10;
benchpage::Page page;
// Set once in main before any benchmark runs; the pid in the path keeps concurrent runs apart.
std::string base, qffPath, tiffPath, ourPdf, peerPdf;

// Hands the fax printer one PDF QPrinter for both calls. Its constructor reads ourPdf, so it must
// be built after main sets that path.
struct PdfPrinter : TFaxPrinterProvider {
  QPrinter printer{QPrinter::HighResolution};
  PdfPrinter() {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(ourPdf));
    printer.setResolution(1200);
  }
  QPrinter &Printer() override { return printer; }
  QPrinter &PrinterForJob() override { return printer; }
};

// Writes the page pages times as directories of one 1-D G3 TIFF at fine resolution 204x196, one
// strip per page, MinIsWhite so Page's 1 bits stay black. It stops at the first failed scanline or
// directory.
bool WriteG3Tiff() {
  TIFF *t = TIFFOpen(tiffPath.c_str(), "w");
  if (!t)
    return false;
  bool ok = true;
  for (int p = 0; p < pages && ok; ++p) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0u);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.rows);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // Zero-based page number and the total.
    TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(p), uint16_t(pages));
    for (uint32_t r = 0; ok && r < page.rows; ++r)
      ok = TIFFWriteScanline(t, &page.bits[size_t(r) * page.width / 8], r, 0) >= 0;
    ok = ok && TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return ok;
}

// A new printer for each call, printing through the provider set in main, so output lands in
// ourPdf.
void PrintOurs() {
  TQfxFaxPrinter printer;
  printer.SetFileName(qffPath);
  printer.PrintFax();
}

void BM_PrintOurs(benchmark::State &state) {
  for (auto _ : state)
    PrintOurs();
}
// tiff2pdf's exit code is not checked while timing; CheckResults checked it once beforehand.
void BM_PrintTiff2pdf(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(benchutil::Run({"tiff2pdf", "-o", peerPdf, tiffPath}));
}

BENCHMARK(BM_PrintOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintTiff2pdf)->Unit(benchmark::kMillisecond);

using RatioReporter = benchutil::TRatioReporter;

// Both PDFs must hold the ten pages, each as one 1-bit image, before any timing counts.
bool CheckResults() {
  // One untimed run of each, so the check inspects the very PDFs the benchmarks produce.
  PrintOurs();
  if (benchutil::Run({"tiff2pdf", "-o", peerPdf, tiffPath}) != 0) {
    std::fprintf(stderr, "check failed: tiff2pdf did not run\n");
    return false;
  }
  bool ok = true;
  // Listing rows are page, num, type, width, height, color, comp, bpc; header and divider lines
  // fail the eight-field scan. Exactly pages 1-bit images must be found, so missing pages or grey
  // pages fail.
  for (const std::string &pdf : {ourPdf, peerPdf}) {
    std::string list = base + ".list";
    // The listing is read back from the file passed to Run.
    benchutil::Run({"pdfimages", "-list", pdf}, list);
    FILE *f = std::fopen(list.c_str(), "r");
    int oneBit = 0;
    char line[512];
    while (f && std::fgets(line, sizeof line, f)) {
      unsigned pageNo = 0, num = 0, w = 0, h = 0, comp = 0, bpc = 0;
      char type[32], color[32];
      if (std::sscanf(line, "%u %u %31s %u %u %31s %u %u", &pageNo, &num, type, &w, &h, color,
                      &comp, &bpc) == 8 &&
          bpc == 1 && w > 0 && h > 0)
        ++oneBit;
    }
    if (f)
      std::fclose(f);
    unlink(list.c_str());
    if (oneBit != pages) {
      std::fprintf(stderr, "check failed: %s holds %d 1-bit pages\n", pdf.c_str(), oneBit);
      ok = false;
    }
  }
  return ok;
}

} // namespace

// Benchmark flags are stripped before Qt sees argv; setenv keeps a QT_QPA_PLATFORM already set.
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  std::string fixture = std::string(QV_BENCH_DATA) + "/dense_page.tif";
  if (!benchpage::Load(fixture, page)) {
    std::fprintf(stderr, "cannot load %s\n", fixture.c_str());
    return 1;
  }
  base = "/tmp/fax_print_bench_" + std::to_string(getpid());
  qffPath = base + ".QFF", tiffPath = base + ".tif";
  ourPdf = base + "-ours.pdf", peerPdf = base + "-peer.pdf";
  PdfPrinter pdf;
  SetFaxPrinterProvider(&pdf);
  // The check runs only after both input files were written; with any failure no benchmark runs
  // and main returns 1.
  bool ok = benchpage::WriteQff(page, qffPath, pages) == 0 && WriteG3Tiff() && CheckResults();
  RatioReporter reporter;
  if (ok)
    benchmark::RunSpecifiedBenchmarks(&reporter);
  // Cleared before pdf goes out of scope.
  SetFaxPrinterProvider(nullptr);
  for (const std::string &f : {qffPath, tiffPath, ourPdf, peerPdf})
    unlink(f.c_str());
  if (!ok)
    return 1;
  auto &s = reporter.seconds;
  // tiff2pdf's seconds over ours, so above 1 means ours is faster: 0.2 s against 0.1 s prints
  // 2.00. operator[] gives 0 for a benchmark that did not run, so no ratio is printed if ours was
  // filtered out.
  if (s["BM_PrintOurs"] > 0)
    std::printf("print ratio %.2f\n", s["BM_PrintTiff2pdf"] / s["BM_PrintOurs"]);
  return 0;
}
