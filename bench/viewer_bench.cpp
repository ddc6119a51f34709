// The viewer engine on the dense fixture page against the peers a Qt viewer
// would use: opening (our decode into the page) against libtiff decoding the
// page as G3 1-D, scaling at 3/4 and 1/2 against QImage::scaled (fast, which
// drops thin strokes), a quarter turn against QImage::transformed. Then paging
// through a fax of the five fixture pages in one process, as a user does: each
// page shown after another one, against libtiff reading the same page of the
// same fax as G3 1-D with its file kept open and its rows' buffer kept.
#include "bench/bench_page.h"
#include "faximage/unpacker_internal.h"
#include "faximage/viewer.h"

#include "bench/ratio_reporter.h"
#include <QImage>
#include <QTransform>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <unistd.h>

using namespace faximage;

namespace {

// page is the dense fixture, written to qffPath and tiffPath. shown is filled by CheckResults and
// used by the scale, rotate and Qt cases, so main runs the checks before any timing.
benchpage::Page page;
std::string qffPath, tiffPath;
MonoImage shown; // the engine's page 1

// The fax paged through: one page of each kind, in this order (the fixtures' names).
const char *const kKinds[] = {"dense_page", "sparse_page", "scanned_page", "photo_diffused",
                              "photo_ordered"};
constexpr int kKindCount = int(std::size(kKinds));
// Loaded in kKinds order: kind k is TIFF directory k and viewer page k + 1.
std::vector<benchpage::Page> kinds(kKindCount);
std::string faxQffPath, faxTiffPath;

// A host with no window: a fixed 800 x 600 client area, and every other request does nothing.
struct NullHost : TViewerHost {
  void ClientSize(int32_t &w, int32_t &h) override { w = 800, h = 600; }
  void RepaintNow(const TViewRect &) override {}
  void InvalidateAll() override {}
  void ScrollContents(int32_t, int32_t) override {}
  void SetScrollRange(bool, int32_t) override {}
  void SetScrollPos(bool, int32_t) override {}
  void CaptureMouse(bool) override {}
  void SetAutoScrollTimer(bool) override {}
  TViewPoint CursorPos() override { return {}; }
  int32_t SetCursor(int32_t) override { return 0; }
  void SetClipboard(const MonoImage &) override {}
  void PageChange(int32_t) override {}
  void ViewerError(int32_t) override {}
};

// Builds a fresh viewer per call, with ufYield cleared as in every case here. The page is copied
// out only when SetFile returns 0 and out is given.
int OpenInEngine(MonoImage *out) {
  // The window's engine exists already; opening is the file request.
  NullHost host;
  TViewer viewer(host);
  ClearUnpackerFlags(*viewer.Unpacker, ufYield);
  int rc = viewer.SetFile(qffPath);
  if (!rc && out)
    *out = viewer.Pages[0].Bitmap;
  return rc;
}

// The pages as a G3 1-D TIFF, one directory each.
bool WriteG3Tiff(const std::vector<const benchpage::Page *> &pages, const std::string &path) {
  TIFF *t = TIFFOpen(path.c_str(), "w");
  if (!t)
    return false;
  bool ok = true;
  for (const benchpage::Page *p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p->width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p->rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0u);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p->rows);
    for (uint32_t r = 0; ok && r < p->rows; ++r)
      ok = TIFFWriteScanline(t, const_cast<uint8_t *>(&p->bits[size_t(r) * p->width / 8]), r, 0) >=
           0;
    ok = ok && TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return ok;
}
bool WriteG3Tiff() { return WriteG3Tiff({&page}, tiffPath); }

// Reads the current directory's rows of the page's size into rows.
void TiffReadRows(TIFF *t, const benchpage::Page &p, std::vector<uint8_t> &rows) {
  for (uint32_t r = 0; r < p.rows; ++r)
    if (TIFFReadScanline(t, &rows[size_t(r) * p.width / 8], r, 0) < 0)
      break;
}

// Opens and closes the file on every call, so the open is part of the libtiff timing. The zeroed
// buffer means a failed open returns an all-white page, which CheckResults then rejects.
std::vector<uint8_t> TiffDecode() {
  std::vector<uint8_t> rows(page.bits.size(), 0);
  if (TIFF *t = TIFFOpen(tiffPath.c_str(), "r")) {
    TiffReadRows(t, page, rows);
    TIFFClose(t);
  }
  return rows;
}

// Index 0 is white and 1 black, so set bits stay black. Each row copies (Width + 7) / 8 bytes, 216
// for a 1728-wide page, because the engine's Stride may be wider.
QImage AsQImage(const MonoImage &m) {
  QImage q(int(m.Width), int(m.Height), QImage::Format_Mono);
  q.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (uint32_t y = 0; y < m.Height; ++y)
    std::memcpy(q.scanLine(int(y)), m.Bytes.data() + size_t(y) * m.Stride, (m.Width + 7) / 8);
  return q;
}

// Uses the same factor across and down.
int Scale(uint32_t mult, uint32_t div, MonoImage &out) {
  return ScaleRaster(shown.Bytes.data(), shown.Stride, shown.Width, shown.Height, mult, div, mult,
                     div, out);
}

// Each iteration sets an empty name and then the page, and both calls are inside the timing.
void BM_OpenOurs(benchmark::State &state) {
  NullHost host;
  TViewer viewer(host);
  ClearUnpackerFlags(*viewer.Unpacker, ufYield);
  for (auto _ : state) {
    viewer.SetFile("");
    benchmark::DoNotOptimize(viewer.SetFile(qffPath));
  }
}
void BM_OpenLibtiff(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(TiffDecode());
}
// Both factors run in each iteration to match the two scaled calls of BM_ScaleQt.
void BM_ScaleOurs(benchmark::State &state) {
  MonoImage out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Scale(3, 4, out));
    benchmark::DoNotOptimize(Scale(1, 2, out));
  }
}
// The conversion to QImage happens once, outside the timed loop.
void BM_ScaleQt(benchmark::State &state) {
  QImage q = AsQImage(shown);
  for (auto _ : state) {
    benchmark::DoNotOptimize(q.scaled(q.width() * 3 / 4, q.height() * 3 / 4, Qt::IgnoreAspectRatio,
                                      Qt::FastTransformation));
    benchmark::DoNotOptimize(
        q.scaled(q.width() / 2, q.height() / 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  }
}
void BM_RotateOurs(benchmark::State &state) {
  MonoImage out;
  for (auto _ : state)
    benchmark::DoNotOptimize(TurnQuarterClockwise(shown, out));
}
void BM_RotateQt(benchmark::State &state) {
  QImage q = AsQImage(shown);
  for (auto _ : state)
    benchmark::DoNotOptimize(q.transformed(QTransform().rotate(90)));
}

// Page kind k shown after the page before it, the viewer open on the fax.
void BM_PageOurs(benchmark::State &state) {
  // GotoPage counts from 1. The page before kind k is (k + 4) % 5 + 1: k = 0 goes from page 5 to
  // page 1, and k = 2 from page 2 to page 3. Only the second move is timed.
  const int k = int(state.range(0));
  NullHost host;
  TViewer viewer(host);
  ClearUnpackerFlags(*viewer.Unpacker, ufYield);
  viewer.SetFile(faxQffPath);
  for (auto _ : state) {
    state.PauseTiming();
    viewer.GotoPage((k + kKindCount - 1) % kKindCount + 1);
    state.ResumeTiming();
    viewer.GotoPage(k + 1);
    benchmark::DoNotOptimize(viewer.Shown());
  }
  state.SetLabel(kKinds[k]);
}
// The same page of the fax through libtiff, the page before it read in between.
void BM_PageLibtiff(benchmark::State &state) {
  // before is a directory index from 0, so k = 0 reads directory 4 first. The file and the rows'
  // buffer stay open and allocated across iterations.
  const int k = int(state.range(0));
  TIFF *t = TIFFOpen(faxTiffPath.c_str(), "r");
  if (!t) {
    state.SkipWithError("libtiff cannot open the fax");
    return;
  }
  std::vector<uint8_t> rows(kinds[size_t(k)].bits.size());
  const int before = (k + kKindCount - 1) % kKindCount;
  for (auto _ : state) {
    state.PauseTiming();
    TIFFSetDirectory(t, tdir_t(before));
    TiffReadRows(t, kinds[size_t(before)], rows);
    state.ResumeTiming();
    TIFFSetDirectory(t, tdir_t(k));
    TiffReadRows(t, kinds[size_t(k)], rows);
    benchmark::DoNotOptimize(rows.data());
  }
  TIFFClose(t);
  state.SetLabel(kKinds[k]);
}

BENCHMARK(BM_OpenOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLibtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleQt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateQt)->Unit(benchmark::kMillisecond);
// DenseRange gives five cases per paging benchmark, named with "/0" to "/4", which main uses to
// pair them.
BENCHMARK(BM_PageOurs)->DenseRange(0, kKindCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageLibtiff)->DenseRange(0, kKindCount - 1)->Unit(benchmark::kMillisecond);

using RatioReporter = benchutil::TRatioReporter;

// Every result checked against the page before any timing counts.
bool CheckResults() {
  bool ok = true;
  // This fills shown, which the scale and rotate cases and the checks below depend on.
  if (OpenInEngine(&shown) != 0) {
    std::fprintf(stderr, "check failed: the engine cannot open the page\n");
    return false;
  }
  const uint32_t stride = page.width / 8;
  for (uint32_t y = 0; y < page.rows && ok; ++y)
    for (uint32_t x = 0; x < page.width && ok; ++x) {
      // Fixture bits run from the high bit: x = 10 is byte 1, shift 5. A pixel outside shown
      // counts as white.
      bool black = (page.bits[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1;
      bool ours = y < shown.Height && x < shown.Width && shown.Pixel(x, y);
      ok = black == ours;
    }
  if (!ok)
    std::fprintf(stderr, "check failed: the engine's page differs from the fixture\n");
  // libtiff's decode must match the fixture byte for byte.
  if (TiffDecode() != page.bits) {
    std::fprintf(stderr, "check failed: libtiff does not read the page back\n");
    ok = false;
  }
  MonoImage half, turned;
  // A half pixel must be black exactly when any pixel of its 2 x 2 block is, so thin strokes
  // survive. For example, half (3, 1) covers x 6 to 7 and y 2 to 3.
  Scale(1, 2, half);
  for (uint32_t y = 0; y < half.Height && ok; ++y)
    for (uint32_t x = 0; x < half.Width && ok; ++x) {
      bool any = false;
      for (uint32_t dy = 0; dy < 2; ++dy)
        for (uint32_t dx = 0; dx < 2; ++dx)
          any = any || (2 * y + dy < shown.Height && 2 * x + dx < shown.Width &&
                        shown.Pixel(2 * x + dx, 2 * y + dy));
      if (any != half.Pixel(x, y)) {
        std::fprintf(stderr, "check failed: halving lost or invented a pixel\n");
        ok = false;
      }
    }
  TurnQuarterClockwise(shown, turned);
  for (uint32_t y = 0; y < shown.Height && ok; ++y)
    for (uint32_t x = 0; x < shown.Width && ok; ++x)
      if (shown.Pixel(x, y) != turned.Pixel(shown.Height - 1 - y, x)) {
        std::fprintf(stderr, "check failed: the quarter turn moved a pixel wrongly\n");
        ok = false;
      }
  std::printf("page %u x %u as shown\n", shown.Width, shown.Height);
  return ok;
}

// Every page of the paged fax, as the viewer shows it on the way through and as
// libtiff reads it, is the fixture page.
bool CheckFax() {
  // The engine must report all five pages. Pages are visited in order, and each must have the
  // fixture's height; across the wider of the two widths, any extra columns must be white.
  NullHost host;
  TViewer viewer(host);
  ClearUnpackerFlags(*viewer.Unpacker, ufYield);
  if (viewer.SetFile(faxQffPath) != 0 || viewer.GetNumPages() != kKindCount) {
    std::fprintf(stderr, "check failed: the engine cannot open the paged fax\n");
    return false;
  }
  TIFF *t = TIFFOpen(faxTiffPath.c_str(), "r");
  bool ok = t != nullptr;
  for (int k = 0; ok && k < kKindCount; ++k) {
    const benchpage::Page &p = kinds[size_t(k)];
    viewer.GotoPage(k + 1);
    const MonoImage *m = viewer.Shown();
    ok = m && m->Height == p.rows;
    for (uint32_t y = 0; y < p.rows && ok; ++y)
      for (uint32_t x = 0; x < std::max(p.width, m->Width) && ok; ++x) {
        bool black = x < p.width && (p.bits[size_t(y) * p.width / 8 + x / 8] >> (7 - x % 8)) & 1;
        ok = black == (x < m->Width && m->Pixel(x, y));
      }
    if (!ok) {
      std::fprintf(stderr, "check failed: the engine's %s differs from the fixture\n", kKinds[k]);
      break;
    }
    std::vector<uint8_t> rows(p.bits.size());
    // Directory k read through libtiff must equal the fixture's bytes.
    TIFFSetDirectory(t, tdir_t(k));
    TiffReadRows(t, p, rows);
    ok = rows == p.bits;
    if (!ok)
      std::fprintf(stderr, "check failed: libtiff does not read %s back\n", kKinds[k]);
  }
  if (t)
    TIFFClose(t);
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  // Initialize removes the benchmark flags from argc and argv before the fixtures load.
  benchmark::Initialize(&argc, argv);
  std::string fixture = std::string(QV_BENCH_DATA) + "/dense_page.tif";
  if (!benchpage::Load(fixture, page)) {
    std::fprintf(stderr, "cannot load %s\n", fixture.c_str());
    return 1;
  }
  std::vector<const benchpage::Page *> fax;
  for (int k = 0; k < kKindCount; ++k) {
    std::string path = std::string(QV_BENCH_DATA) + "/" + kKinds[k] + ".tif";
    if (!benchpage::Load(path, kinds[size_t(k)])) {
      std::fprintf(stderr, "cannot load %s\n", path.c_str());
      return 1;
    }
    fax.push_back(&kinds[size_t(k)]);
  }
  // The process id in the names keeps runs at the same time apart; the files are unlinked whether
  // or not the checks passed.
  const std::string base = "/tmp/viewer_bench_" + std::to_string(getpid());
  qffPath = base + ".QFF";
  tiffPath = base + ".tif";
  faxQffPath = base + "_fax.QFF";
  faxTiffPath = base + "_fax.tif";
  // The && chain stops at the first failed write or check, and then nothing is timed.
  bool ok = benchpage::WriteQff(page, qffPath, 1) == 0 && WriteG3Tiff() && CheckResults() &&
            benchpage::WriteQff(fax, faxQffPath) == 0 && WriteG3Tiff(fax, faxTiffPath) &&
            CheckFax();
  RatioReporter reporter;
  if (ok)
    benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const std::string *path : {&qffPath, &tiffPath, &faxQffPath, &faxTiffPath})
    unlink(path->c_str());
  if (!ok)
    return 1;
  auto &s = reporter.seconds;
  // Each ratio is the peer's fastest time over ours, so above 1 means ours is faster. A missing
  // case reads 0.
  if (s["BM_OpenOurs"] > 0 && s["BM_ScaleOurs"] > 0 && s["BM_RotateOurs"] > 0) {
    std::printf("open ratio %.2f\n", s["BM_OpenLibtiff"] / s["BM_OpenOurs"]);
    std::printf("scale ratio %.2f\n", s["BM_ScaleQt"] / s["BM_ScaleOurs"]);
    std::printf("rotate ratio %.2f\n", s["BM_RotateQt"] / s["BM_RotateOurs"]);
  }
  // Above 1: the viewer shows the page faster than libtiff reads it.
  for (int k = 0; k < kKindCount; ++k) {
    const std::string arg = "/" + std::to_string(k);
    if (double ours = s["BM_PageOurs" + arg]; ours > 0)
      std::printf("paging ratio, %s %.2f\n", kKinds[k], s["BM_PageLibtiff" + arg] / ours);
  }
  return 0;
}
