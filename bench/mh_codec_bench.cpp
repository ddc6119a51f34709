// Our Modified Huffman codec against libtiff's Group 3 1-D codec on five fine
// pages (bench/data, made by make_pages.sh there): a dense text page, a photo by
// error diffusion and one by an 8 x 8 ordered dither (both half black), a nearly
// blank page of two text lines and a scanned text page with speckles. Prints per
// page an encode and a decode ratio (libtiff's CPU time over ours, medians of
// interleaved repetitions; the decoders read the same coded strip, libtiff from
// memory and ours from a QFF file, both into rows allocated once) and a "decode
// from QFF" ratio: ours reading the QFF file the converter writes for
// print-to-fax (a record per line) against libtiff reading a G3 TIFF file.
#include "faximage/converter.h"
#include "faximage/qff_format.h"
#include "faximage/unpacker.h"

#include "bench/bench_page.h"
#include "bench/ratio_reporter.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

using namespace faximage;

namespace {

constexpr uint32_t pageWidth = 1728;
constexpr uint32_t rowBytes = pageWidth / 8;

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

// One benchmark page: its rows (216 bytes each, 1 = black) and what the
// decoders read, prepared and checked before any timing.
struct BenchPage {
  std::string name;
  std::vector<uint8_t> rows;
  uint32_t count = 0;
  std::string ourStripFile, tiffStripFile;
  MemFile tiffOfTiff;
  std::string qffFile, tiffFile; // the page as print-to-fax and libtiff write it
};

bool LoadPage(const std::string &path, BenchPage &page) {
  TIFF *t = TIFFOpen(path.c_str(), "r");
  if (!t)
    return false;
  uint32_t w = 0;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE, bits = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &page.count);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  page.rows.assign(size_t(page.count) * rowBytes, 0);
  bool ok = w == pageWidth && bits == 1;
  for (uint32_t r = 0; ok && r < page.count; ++r)
    ok = TIFFReadScanline(t, &page.rows[r * rowBytes], r, 0) >= 0;
  TIFFClose(t);
  if (photometric == PHOTOMETRIC_MINISBLACK)
    for (auto &b : page.rows)
      b = uint8_t(~b);
  return ok;
}

// Our encoder: every row coded and appended, as the QFF writer does.
std::vector<uint8_t> OurEncode(TFaxConverterData &cvt, const BenchPage &page) {
  std::vector<uint8_t> out;
  out.reserve(page.rows.size() + 4 * page.count);
  for (uint32_t r = 0; r < page.count; ++r) {
    EncodeRasterLine(cvt, &page.rows[r * rowBytes]);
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
MemFile TiffEncode(const BenchPage &page) {
  MemFile m;
  TIFF *t = OpenMem(m, "w");
  SetG3Tags(t, page.count);
  for (uint32_t r = 0; r < page.count; ++r)
    TIFFWriteScanline(t, const_cast<uint8_t *>(&page.rows[r * rowBytes]), r, 0);
  TIFFClose(t);
  return m;
}

// A one-strip G3 TIFF holding the given coded bytes.
MemFile TiffOfStrip(const std::vector<uint8_t> &strip, uint32_t count) {
  MemFile m;
  TIFF *t = OpenMem(m, "w");
  SetG3Tags(t, count);
  TIFFWriteRawStrip(t, 0, const_cast<uint8_t *>(strip.data()), tmsize_t(strip.size()));
  TIFFClose(t);
  return m;
}

// Into rows of count * rowBytes bytes, allocated by the caller once, as our
// decoder's output is: a fresh buffer per page would time its page faults.
void TiffDecodeInto(MemFile &m, uint32_t count, std::vector<uint8_t> &rows) {
  TIFF *t = OpenMem(m, "r");
  for (uint32_t r = 0; r < count; ++r)
    if (TIFFReadScanline(t, &rows[r * rowBytes], r, 0) < 0)
      break;
  TIFFClose(t);
}

std::vector<uint8_t> TiffDecode(MemFile &m, uint32_t count) {
  std::vector<uint8_t> rows(size_t(count) * rowBytes, 0);
  TiffDecodeInto(m, count, rows);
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

std::string WriteRawQff(const std::vector<uint8_t> &coded, const std::string &tag) {
  TQffFileHeader h;
  h.Signature = qffSignature;
  h.FirstPageOffset = qffFirstPageOffset;
  h.PageCount = 1;
  auto hb = PackFileHeader(h);
  auto pb = PackPageHeader({uint32_t(coded.size()), pfHighRes});
  std::string path = "/tmp/mh_codec_bench_" + std::to_string(getpid()) + "_" + tag + ".QFF";
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(hb.data(), 1, hb.size(), f);
  std::fwrite(pb.data(), 1, pb.size(), f);
  std::fwrite(coded.data(), 1, coded.size(), f);
  std::fclose(f);
  return path;
}

// The page as print-to-fax codes it: fine, no margin, a line record per row.
std::string WriteConvertedQff(const BenchPage &page) {
  std::string path = "/tmp/mh_codec_bench_" + std::to_string(getpid()) + "_" + page.name + ".QFF";
  benchpage::Page p;
  p.rows = page.count;
  p.bits = page.rows;
  return benchpage::WriteQff(p, path, 1) == 0 ? path : std::string();
}

std::string WriteTiffFile(MemFile &m, const std::string &tag) {
  std::string path = "/tmp/mh_codec_bench_" + std::to_string(getpid()) + "_" + tag + ".tif";
  FILE *f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(m.data.data(), 1, m.data.size(), f) == m.data.size();
  if (f)
    std::fclose(f);
  return ok ? path : std::string();
}

void TiffFileDecodeInto(const std::string &path, uint32_t count, std::vector<uint8_t> &rows) {
  TIFF *t = TIFFOpen(path.c_str(), "r");
  for (uint32_t r = 0; t && r < count; ++r)
    if (TIFFReadScanline(t, &rows[r * rowBytes], r, 0) < 0)
      break;
  if (t)
    TIFFClose(t);
}

std::vector<uint8_t> TiffFileDecode(const std::string &path, uint32_t count) {
  std::vector<uint8_t> rows(size_t(count) * rowBytes, 0);
  TiffFileDecodeInto(path, count, rows);
  return rows;
}

struct OurDecoder {
  UnpackerPtr u;
  std::vector<uint8_t> rows;
  uint32_t row = 0;
  uint32_t limit = 0;
  explicit OurDecoder(uint32_t count) : limit(count) {
    rows.assign(size_t(count) * rowBytes, 0);
    NewUnpacker(u, nullptr,
                [this](TFaxUnpackerData &, int flags, const uint8_t *data, uint32_t, int len) {
                  if (flags == olLine && row < limit) {
                    uint8_t *dest = &rows[row++ * rowBytes];
                    if (len == int(rowBytes)) {
                      std::memcpy(dest, data, rowBytes);
                    } else { // blank lines may arrive as len 0
                      size_t n = size_t(std::clamp<int>(len, 0, int(rowBytes)));
                      std::memcpy(dest, data, n);
                      std::memset(dest + n, 0, rowBytes - n);
                    }
                  }
                  return 0;
                });
    ClearUnpackerFlags(*u, ufYield | ufDoubleHeight);
  }
  int Decode(const std::string &path) {
    row = 0;
    return DecodePage(*u, path, 1);
  }
  // Before a check: nothing of an earlier decode may count.
  void Clear() {
    std::fill(rows.begin(), rows.end(), uint8_t(0xA5));
    u->BadCodes = 0;
  }
};

ConverterPtr NewEncoder() {
  ConverterPtr cvt;
  NewConverter(cvt, nullptr, nullptr, nullptr, nullptr, "");
  SetConverterMargins(*cvt, 0, 0);
  SetConverterResolution(*cvt, true);
  return cvt;
}

std::vector<std::unique_ptr<BenchPage>> pages;

// Every result must equal the page before any timing counts.
bool CheckPage(BenchPage &p) {
  auto cvt = NewEncoder();
  auto ours = OurEncode(*cvt, p);
  MemFile tiffOfOurs = TiffOfStrip(ours, p.count);
  bool ok = true;
  if (TiffDecode(tiffOfOurs, p.count) != p.rows) {
    std::fprintf(stderr, "%s: check failed: libtiff does not read our page back\n", p.name.c_str());
    ok = false;
  }
  p.tiffOfTiff = TiffEncode(p);
  if (TiffDecode(p.tiffOfTiff, p.count) != p.rows) {
    std::fprintf(stderr, "%s: check failed: libtiff does not read its own page back\n",
                 p.name.c_str());
    ok = false;
  }
  p.ourStripFile = WriteRawQff(ours, p.name + "_ours");
  p.tiffStripFile = WriteRawQff(StripOf(p.tiffOfTiff), p.name + "_tiff");
  p.qffFile = WriteConvertedQff(p);
  p.tiffFile = WriteTiffFile(p.tiffOfTiff, p.name);
  if (TiffFileDecode(p.tiffFile, p.count) != p.rows) {
    std::fprintf(stderr, "%s: check failed: libtiff does not read its file back\n", p.name.c_str());
    ok = false;
  }
  OurDecoder d(p.count);
  for (const std::string &file : {p.ourStripFile, p.tiffStripFile, p.qffFile}) {
    d.Clear();
    if (d.Decode(file) != 0 || d.row != p.count || d.rows != p.rows || d.u->BadCodes != 0) {
      std::fprintf(stderr, "%s: check failed: our decoder on %s\n", p.name.c_str(), file.c_str());
      ok = false;
    }
  }
  std::printf("%s: %u x %u, our coded size %zu bytes, libtiff strip %zu bytes\n", p.name.c_str(),
              pageWidth, p.count, ours.size(), StripOf(p.tiffOfTiff).size());
  return ok;
}

void RegisterPage(BenchPage *p) {
  auto add = [](const std::string &name, auto fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMicrosecond);
  };
  add("encode/ours/" + p->name, [p](benchmark::State &state) {
    auto cvt = NewEncoder();
    for (auto _ : state)
      benchmark::DoNotOptimize(OurEncode(*cvt, *p));
  });
  add("encode/libtiff/" + p->name, [p](benchmark::State &state) {
    for (auto _ : state)
      benchmark::DoNotOptimize(TiffEncode(*p));
  });
  add("decode/ours/" + p->name, [p](benchmark::State &state) {
    OurDecoder d(p->count);
    for (auto _ : state)
      benchmark::DoNotOptimize(d.Decode(p->tiffStripFile));
  });
  add("decode/libtiff/" + p->name, [p](benchmark::State &state) {
    std::vector<uint8_t> rows(p->rows.size());
    for (auto _ : state) {
      TiffDecodeInto(p->tiffOfTiff, p->count, rows);
      benchmark::DoNotOptimize(rows.data());
    }
  });
  add("decode_qff/ours/" + p->name, [p](benchmark::State &state) {
    OurDecoder d(p->count);
    for (auto _ : state)
      benchmark::DoNotOptimize(d.Decode(p->qffFile));
  });
  add("decode_qff/libtiff/" + p->name, [p](benchmark::State &state) {
    std::vector<uint8_t> rows(p->rows.size());
    for (auto _ : state) {
      TiffFileDecodeInto(p->tiffFile, p->count, rows);
      benchmark::DoNotOptimize(rows.data());
    }
  });
}

using RatioReporter = benchutil::TRatioReporter;

} // namespace

int main(int argc, char **argv) {
  // Repetitions of the cases run interleaved, so a busy spell of a shared machine
  // falls on ours and the peer's alike, and the ratios compare the median CPU
  // times; options given on the command line win.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=5";
  std::vector<char *> args(argv, argv + argc);
  args.insert(args.begin() + 1, {interleave, repetitions});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  bool ok = true;
  for (const char *name :
       {"dense_page", "photo_diffused", "photo_ordered", "sparse_page", "scanned_page"}) {
    auto p = std::make_unique<BenchPage>();
    p->name = name;
    std::string fixture = std::string(QV_BENCH_DATA) + "/" + name + ".tif";
    if (!LoadPage(fixture, *p)) {
      std::fprintf(stderr, "cannot load %s\n", fixture.c_str());
      return 1;
    }
    ok = CheckPage(*p) && ok;
    RegisterPage(p.get());
    pages.push_back(std::move(p));
  }
  RatioReporter reporter;
  if (ok)
    benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto &p : pages)
    for (const std::string *file : {&p->ourStripFile, &p->tiffStripFile, &p->qffFile, &p->tiffFile})
      unlink(file->c_str());
  if (!ok)
    return 1;
  for (const auto &p : pages)
    for (const char *op : {"encode", "decode", "decode_qff"}) {
      double ours = reporter.CpuMedian(std::string(op) + "/ours/" + p->name);
      double peer = reporter.CpuMedian(std::string(op) + "/libtiff/" + p->name);
      if (ours > 0 && peer > 0)
        std::printf("%s ratio %s %.2f\n", std::string(op) == "decode_qff" ? "decode from QFF" : op,
                    p->name.c_str(), peer / ours);
    }
  return 0;
}
