// Our Modified Huffman codec against libtiff's Group 3 1-D codec on one dense
// fine page (bench/data/dense_page.tif: 66 lines of 80 characters of 10 pt
// Courier at 204 x 196 dpi, rendered by Ghostscript from dense_page.ps).
#include "faximage/converter.h"
#include "faximage/qff_format.h"
#include "faximage/unpacker.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

using namespace faximage;

namespace {

constexpr uint32_t pageWidth = 1728;
constexpr uint32_t rowBytes = pageWidth / 8;

std::vector<uint8_t> page; // rows of 216 bytes, 1 = black
uint32_t pageRows = 0;

// An in-memory file for TIFFClientOpen.
struct MemFile {
  std::vector<uint8_t> data;
  toff_t pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size) {
  auto *m = static_cast<MemFile *>(h);
  tsize_t n = std::min<tsize_t>(size, tsize_t(m->data.size()) - tsize_t(m->pos));
  if (n <= 0)
    return 0;
  std::memcpy(buf, m->data.data() + m->pos, size_t(n));
  m->pos += toff_t(n);
  return n;
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t size) {
  auto *m = static_cast<MemFile *>(h);
  if (m->pos + toff_t(size) > m->data.size())
    m->data.resize(m->pos + toff_t(size));
  std::memcpy(m->data.data() + m->pos, buf, size_t(size));
  m->pos += toff_t(size);
  return size;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto *m = static_cast<MemFile *>(h);
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->data.size();
  m->pos = base + off;
  return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile *>(h)->data.size(); }
int MemMap(thandle_t, tdata_t *, toff_t *) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF *OpenMem(MemFile &m, const char *mode) {
  m.pos = 0;
  return TIFFClientOpen("mem", mode, &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                        MemUnmap);
}

bool LoadPage(const std::string &path) {
  TIFF *t = TIFFOpen(path.c_str(), "r");
  if (!t)
    return false;
  uint32_t w = 0;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &pageRows);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  page.assign(size_t(pageRows) * rowBytes, 0);
  bool ok = w == pageWidth;
  for (uint32_t r = 0; ok && r < pageRows; ++r)
    ok = TIFFReadScanline(t, &page[r * rowBytes], r, 0) >= 0;
  TIFFClose(t);
  if (photometric == PHOTOMETRIC_MINISBLACK)
    for (auto &b : page)
      b = uint8_t(~b);
  return ok;
}

// Our encoder: every row coded and appended, as the QFF writer does.
std::vector<uint8_t> OurEncode(TFaxConverterData &cvt) {
  std::vector<uint8_t> out;
  out.reserve(200000);
  for (uint32_t r = 0; r < pageRows; ++r) {
    EncodeRasterLine(cvt, &page[r * rowBytes]);
    out.insert(out.end(), cvt.CodedLine.begin(), cvt.CodedLine.begin() + cvt.CodedBytes);
  }
  return out;
}

void SetG3Tags(TIFF *t, uint32_t rows) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, pageWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
}

// libtiff's encoder into an in-memory TIFF; returns the file.
MemFile TiffEncode(const std::vector<uint8_t> &rows, uint32_t count) {
  MemFile m;
  TIFF *t = OpenMem(m, "w");
  SetG3Tags(t, count);
  for (uint32_t r = 0; r < count; ++r)
    TIFFWriteScanline(t, const_cast<uint8_t *>(&rows[r * rowBytes]), r, 0);
  TIFFClose(t);
  return m;
}

// A one-strip G3 TIFF holding the given coded bytes.
MemFile TiffOfStrip(const std::vector<uint8_t> &strip) {
  MemFile m;
  TIFF *t = OpenMem(m, "w");
  SetG3Tags(t, pageRows);
  TIFFWriteRawStrip(t, 0, const_cast<uint8_t *>(strip.data()), tmsize_t(strip.size()));
  TIFFClose(t);
  return m;
}

std::vector<uint8_t> TiffDecode(MemFile &m) {
  std::vector<uint8_t> rows(size_t(pageRows) * rowBytes, 0);
  TIFF *t = OpenMem(m, "r");
  for (uint32_t r = 0; r < pageRows; ++r)
    if (TIFFReadScanline(t, &rows[r * rowBytes], r, 0) < 0)
      break;
  TIFFClose(t);
  return rows;
}

std::vector<uint8_t> StripOf(MemFile &m) {
  TIFF *t = OpenMem(m, "r");
  tmsize_t size = TIFFRawStripSize(t, 0);
  std::vector<uint8_t> strip(static_cast<size_t>(size));
  TIFFReadRawStrip(t, 0, strip.data(), size);
  TIFFClose(t);
  return strip;
}

std::string WriteRawQff(const std::vector<uint8_t> &coded, uint16_t flags) {
  TQffFileHeader h;
  h.Signature = qffSignature;
  h.FirstPageOffset = qffFirstPageOffset;
  h.PageCount = 1;
  auto hb = PackFileHeader(h);
  auto pb = PackPageHeader({uint32_t(coded.size()), flags});
  std::string path = "/tmp/mh_codec_bench_" + std::to_string(getpid()) + "_" +
                     std::to_string(flags) + ".QFF";
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(hb.data(), 1, hb.size(), f);
  std::fwrite(pb.data(), 1, pb.size(), f);
  std::fwrite(coded.data(), 1, coded.size(), f);
  std::fclose(f);
  return path;
}

struct OurDecoder {
  UnpackerPtr u;
  std::vector<uint8_t> rows;
  uint32_t row = 0;
  OurDecoder() {
    rows.assign(size_t(pageRows) * rowBytes, 0);
    NewUnpacker(u, nullptr,
                [this](TFaxUnpackerData &, int flags, const uint8_t *data, uint32_t, int len) {
                  if (flags == olLine && row < pageRows)
                    std::memcpy(&rows[row++ * rowBytes], data, size_t(std::min<int>(len, rowBytes)));
                  return 0;
                });
    ClearUnpackerFlags(*u, ufYield | ufDoubleHeight);
  }
  int Decode(const std::string &path) {
    row = 0;
    return DecodePage(*u, path, 1);
  }
};

ConverterPtr NewEncoder() {
  ConverterPtr cvt;
  NewConverter(cvt, nullptr, nullptr, nullptr, nullptr, "");
  SetConverterMargins(*cvt, 0, 0);
  SetConverterResolution(*cvt, true);
  return cvt;
}

std::string ourStripFile, tiffStripFile;
MemFile tiffOfOurs, tiffOfTiff;

void BM_EncodeOurs(benchmark::State &state) {
  auto cvt = NewEncoder();
  for (auto _ : state)
    benchmark::DoNotOptimize(OurEncode(*cvt));
}
void BM_EncodeLibtiff(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(TiffEncode(page, pageRows));
}
void BM_DecodeOurs(benchmark::State &state) {
  OurDecoder d;
  for (auto _ : state)
    benchmark::DoNotOptimize(d.Decode(tiffStripFile));
}
void BM_DecodeLibtiff(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(TiffDecode(tiffOfTiff));
}

BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeLibtiff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLibtiff)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

// All four results must equal the page before any timing counts.
bool CheckResults() {
  auto cvt = NewEncoder();
  auto ours = OurEncode(*cvt);
  tiffOfOurs = TiffOfStrip(ours);
  bool ok = true;
  if (TiffDecode(tiffOfOurs) != page) {
    std::fprintf(stderr, "check failed: libtiff does not read our page back\n");
    ok = false;
  }
  tiffOfTiff = TiffEncode(page, pageRows);
  if (TiffDecode(tiffOfTiff) != page) {
    std::fprintf(stderr, "check failed: libtiff does not read its own page back\n");
    ok = false;
  }
  ourStripFile = WriteRawQff(ours, pfHighRes);
  tiffStripFile = WriteRawQff(StripOf(tiffOfTiff), pfHighRes);
  OurDecoder d;
  for (const std::string &file : {ourStripFile, tiffStripFile})
    if (d.Decode(file) != 0 || d.row != pageRows || d.rows != page || d.u->BadCodes != 0) {
      std::fprintf(stderr, "check failed: our decoder on %s\n", file.c_str());
      ok = false;
    }
  std::printf("page %u x %u, our coded size %zu bytes, libtiff strip %zu bytes\n", pageWidth,
              pageRows, ours.size(), StripOf(tiffOfTiff).size());
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  std::string fixture = std::string(QV_BENCH_DATA) + "/dense_page.tif";
  if (!LoadPage(fixture)) {
    std::fprintf(stderr, "cannot load %s\n", fixture.c_str());
    return 1;
  }
  bool ok = CheckResults();
  RatioReporter reporter;
  if (ok)
    benchmark::RunSpecifiedBenchmarks(&reporter);
  unlink(ourStripFile.c_str());
  unlink(tiffStripFile.c_str());
  if (!ok)
    return 1;
  auto &s = reporter.seconds;
  if (s["BM_EncodeOurs"] > 0 && s["BM_DecodeOurs"] > 0) {
    std::printf("encode ratio %.2f\n", s["BM_EncodeLibtiff"] / s["BM_EncodeOurs"]);
    std::printf("decode ratio %.2f\n", s["BM_DecodeLibtiff"] / s["BM_DecodeOurs"]);
  }
  return 0;
}
