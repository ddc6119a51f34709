// Page readers, QFF writing and decoding, program runs and PBM files for the
// image tests.
#include "tests/faximage/support/fax_support.h"

#include "platform/byte_order.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace fxtest {

std::string Scratch(const std::string &name) { return qvtest::ScratchDir() + name; }

std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::string bytes = qvtest::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  // A new file rather than a truncated one: ext4 flushes truncated files on close.
  unlink(path.c_str());
  qvtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

faximage::TReadLineProc MemoryReader(const std::vector<Page> &pages) {
  // The counters are shared pointers so that every copy of the returned callable advances the same
  // page and line position.
  auto page = std::make_shared<size_t>(0);
  auto line = std::make_shared<size_t>(0);
  // The pages are captured by reference; nothing is copied.
  return [&pages, page, line](faximage::TFaxConverterData &, uint8_t *raster, int &len,
                              bool &endOfPage, bool &morePages) {
    endOfPage = false;
    // Each call copies the next row of the current page into raster, which must hold row.size()
    // bytes, and reports its length.
    if (*page < pages.size() && *line < pages[*page].rows.size()) {
      const Row &row = pages[*page].rows[(*line)++];
      std::copy(row.begin(), row.end(), raster);
      len = int(row.size());
      return 0;
    }
    // Once a page's rows run out, the call reports the end of the page, moves to the next page and
    // says whether another page follows. With no pages at all, the first call ends with morePages
    // false.
    endOfPage = true;
    ++*page;
    *line = 0;
    morePages = *page < pages.size();
    return 0;
  };
}

int ConvertPages(const std::vector<Page> &pages, const std::string &path,
                 const std::function<void(faximage::TFaxConverterData &)> &setup) {
  faximage::ConverterPtr cvt;
  faximage::NewConverter(cvt, nullptr, MemoryReader(pages), nullptr, nullptr, "TXT");
  faximage::ClearConverterOptions(*cvt, faximage::coYield);
  // The resolution comes from the first page only; later pages' fine flags are ignored.
  if (!pages.empty())
    faximage::SetConverterResolution(*cvt, pages[0].fine);
  // setup runs after the defaults so it can override them, including the resolution.
  if (setup)
    setup(*cvt);
  int rc = faximage::ConvertToQff(*cvt, "memory", path);
  faximage::FreeConverter(cvt);
  return rc;
}

std::vector<uint8_t> QffFileBytes(const std::vector<RawPage> &pages, int pageCount) {
  faximage::TQffFileHeader h;
  h.Signature = faximage::qffSignature;
  h.FirstPageOffset = 64;
  // A non-negative pageCount overrides the real page count, so a header can be written that
  // disagrees with the pages that follow.
  h.PageCount = uint16_t(pageCount < 0 ? int(pages.size()) : pageCount);
  auto hb = faximage::PackFileHeader(h);
  std::vector<uint8_t> out(hb.begin(), hb.end());
  for (const RawPage &p : pages) {
    // Each page's length is its data size, with the page header placed directly before its data.
    auto pb = faximage::PackPageHeader({uint32_t(p.data.size()), p.flags});
    out.insert(out.end(), pb.begin(), pb.end());
    out.insert(out.end(), p.data.begin(), p.data.end());
  }
  return out;
}

std::vector<uint8_t> RecordPayload(const std::vector<uint8_t> &qff, int page) {
  size_t pos = 64;
  for (int p = 1;; ++p) {
    auto ph = faximage::UnpackPageHeader(&qff[pos]);
    // A page header is 16 bytes, and the next page starts right after DataLength bytes of data.
    size_t start = pos + 16, end = start + ph.DataLength;
    if (p == page) {
      std::vector<uint8_t> out;
      // Each record is a little-endian 16-bit length followed by that many bytes; the loop stops
      // when fewer than 2 bytes remain. For example 03 00 a b c 01 00 d yields a b c d.
      for (size_t i = start; i + 2 <= end;) {
        size_t len = platform::GetLE16(&qff[i]);
        out.insert(out.end(), qff.begin() + long(i + 2), qff.begin() + long(i + 2 + len));
        i += 2 + len;
      }
      return out;
    }
    pos = end;
  }
}

Decoded DecodeRows(const std::string &path, uint32_t page, bool reference,
                   const std::function<void(faximage::TFaxUnpackerData &)> &setup) {
  Decoded d;
  faximage::UnpackerPtr u;
  faximage::NewUnpacker(
      u, nullptr,
      [&d](faximage::TFaxUnpackerData &, int flags, const uint8_t *data, uint32_t, int len) {
        // Only line outputs are kept; every other output flag is ignored.
        if (flags == faximage::olLine)
          d.rows.emplace_back(data, data + len);
        return 0;
      });
  // Double height and yielding are cleared so rows come out exactly as coded; setup, which runs
  // later, can still change them.
  faximage::ClearUnpackerFlags(*u, faximage::ufDoubleHeight | faximage::ufYield);
  u->ReferenceWalk = reference;
  if (setup)
    setup(*u);
  d.rc = faximage::DecodePage(*u, path, page);
  d.badCodes = u->BadCodes;
  return d;
}

Row RandomRow(std::mt19937 &rng, size_t bytes, int runScale) {
  Row row(bytes, 0);
  // Run lengths are this geometric draw plus 1, so each is at least 1 with a mean of runScale
  // pixels.
  std::geometric_distribution<int> run(1.0 / runScale);
  // The starting colour is random and then alternates each run; the last run is clipped at bytes ×
  // 8 pixels.
  bool black = rng() & 1;
  for (size_t p = 0; p < bytes * 8;) {
    size_t len = size_t(run(rng)) + 1;
    for (size_t i = p; i < std::min(p + len, bytes * 8); ++i)
      if (black)
        row[i / 8] |= uint8_t(0x80 >> (i % 8));
    p += len;
    black = !black;
  }
  return row;
}

Row WhiteRow(size_t bytes) { return Row(bytes, 0); }

int RunProgram(const std::vector<std::string> &argv, std::string *output,
               const std::string &stdoutFile) {
  // -1 remains the result when RunAndRead does not set an exit code.
  int exitCode = -1;
  std::string out = qvtest::RunAndRead(argv, exitCode, stdoutFile);
  if (output)
    *output = out;
  return exitCode;
}

void WritePbm(const std::string &path, const std::vector<Row> &rows, uint32_t width) {
  std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(rows.size()) + "\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (const Row &r : rows)
    out.insert(out.end(), r.begin(), r.begin() + (width + 7) / 8);
  WriteBytes(path, out);
}

} // namespace fxtest
