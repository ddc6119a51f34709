// The two built-in test pages, and loading the pages of a QFF file.
#include "tools/qvmodemsim/pages.h"

#include <vector>

#include "faximage/mh_tables.h"
#include "faximage/qff_format.h"
#include "platform/byte_order.h"

namespace qvmodemsim {

namespace {

constexpr int kWidth = 1728;
constexpr int kLines = 240;

// Runs of one line alternating white and black, starting with white.
void PutLine(faximage::TBitWriter &w, const std::vector<int> &runs) {
  const faximage::TMhTables &t = faximage::MhTables();
  w.Put(t.Eol12);
  for (size_t i = 0; i < runs.size(); ++i) {
    bool white = i % 2 == 0;
    w.PutRun(static_cast<uint32_t>(runs[i]), white ? t.WhiteTerm.data() : t.BlackTerm.data(),
             white ? t.WhiteMakeup.data() : t.BlackMakeup.data());
  }
}

SimPage MakePage(int number) {
  std::vector<uint8_t> buf(kLines * 64 + 64, 0);
  faximage::TBitWriter w{buf.data()};
  for (int y = 0; y < kLines; ++y) {
    std::vector<int> runs;
    // A frame, and per page a different count of vertical bars in the middle band.
    if (y < 8 || y >= kLines - 8) {
      runs = {0, kWidth};
    } else if (y >= 60 && y < 180) {
      int bars = number * 3;
      runs = {0, 8, 200};
      int used = 208;
      for (int b = 0; b < bars; ++b) {
        int black = 24 + 8 * (b % 3);
        runs.push_back(black);
        runs.push_back(40);
        used += black + 40;
      }
      runs.back() += kWidth - 8 - used;
      runs.push_back(8);
    } else {
      runs = {0, 8, kWidth - 16, 8};
    }
    PutLine(w, runs);
  }
  const faximage::TMhTables &t = faximage::MhTables();
  for (int i = 0; i < 6; ++i)
    w.Put(t.Eol12);
  int bytes = w.Bytes + (w.Bits ? 1 : 0);
  SimPage page;
  page.data.assign(reinterpret_cast<const char *>(buf.data()), static_cast<size_t>(bytes));
  return page;
}

} // namespace

std::vector<SimPage> BuiltInPages() { return {MakePage(1), MakePage(2)}; }

int LoadQffPages(const std::string &fileName, std::vector<SimPage> &pages, std::string &error) {
  faximage::QffReadFile file;
  faximage::TQffFileHeader header;
  if (file.Open(fileName) < 0 || file.ReadHeader(header) < 0 ||
      !faximage::HasQffSignature(header)) {
    error = fileName + ": not a readable QFF file";
    return -1;
  }
  pages.clear();
  for (int n = 1; n <= header.PageCount; ++n) {
    faximage::TQffPageHeader ph;
    std::string raw;
    if (file.FindPage(header, n, ph) < 0 || ph.DataLength > 64u * 1024 * 1024) {
      error = fileName + ": page " + std::to_string(n) + " unreadable";
      return -1;
    }
    raw.resize(ph.DataLength);
    if (ph.DataLength && file.ReadExact(raw.data(), raw.size()) < 0) {
      error = fileName + ": page " + std::to_string(n) + " cut short";
      return -1;
    }
    SimPage page;
    page.fine = (ph.Flags & faximage::pfHighRes) != 0;
    page.wide = (ph.Flags & faximage::pfWide) != 0;
    if (ph.Flags & faximage::pfLineRecords) {
      // Line records: a 16-bit little-endian length, then the coded line.
      for (size_t p = 0; p + 2 <= raw.size();) {
        size_t len = platform::GetLE16(&raw[p]);
        p += 2;
        if (len == 0 || p + len > raw.size()) {
          error = fileName + ": page " + std::to_string(n) + " has a bad line record";
          return -1;
        }
        page.data.append(raw, p, len);
        p += len;
      }
    } else {
      page.data = raw;
    }
    pages.push_back(std::move(page));
  }
  if (pages.empty()) {
    error = fileName + ": no pages";
    return -1;
  }
  return 0;
}

} // namespace qvmodemsim
