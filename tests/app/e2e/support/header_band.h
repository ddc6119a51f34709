// The header line our sender draws above each page, as the far end decoded
// it: pages whose own rows begin with a fully black frame, so the header band
// is what lies between the 8 white lead-in rows and the first black row. Two
// pages of one fax are compared where their bands differ: only at the page
// number, which must stand inside the line.
#pragma once

#include <string>
#include <vector>

#include "faximage/mh_tables.h"
#include "tests/app/e2e/support/page_images.h"

namespace qvtest {

inline constexpr int kFramedPageRows = 120;

// A page of the given width: a black frame 8 pixels thick whose top rows come
// first, and a block whose place differs per page number; raw MH.
inline std::string FramedPage(int width, int number) {
  const faximage::TMhTables &t = faximage::MhTables();
  std::vector<uint8_t> buf(kFramedPageRows * 64 + 64, 0);
  faximage::TBitWriter w{buf.data()};
  for (int y = 0; y < kFramedPageRows; ++y) {
    std::vector<int> runs = {0, 8, width - 16, 8};
    if (y < 8 || y >= kFramedPageRows - 8)
      runs = {0, width};
    else if (y >= 40 && y < 80)
      runs = {0, 8, 100 * number, 64, width - 80 - 100 * number, 8};
    w.Put(t.Eol12);
    for (std::size_t i = 0; i < runs.size(); ++i)
      w.PutRun(uint32_t(runs[i]), i % 2 == 0 ? t.WhiteTerm.data() : t.BlackTerm.data(),
               i % 2 == 0 ? t.WhiteMakeup.data() : t.BlackMakeup.data());
  }
  for (int i = 0; i < 6; ++i)
    w.Put(t.Eol12);
  return std::string(reinterpret_cast<const char *>(buf.data()),
                     std::size_t(w.Bytes + (w.Bits ? 1 : 0)));
}

struct THeaderBands {
  int right = -1;           // the rightmost column with ink in either band
  int firstDifference = -1; // the leftmost column where the bands differ
  std::string problem;      // empty when both bands were found
};

inline bool Ink(const TPageImage &page, int x, int y) {
  return (static_cast<unsigned char>(page.bits[std::size_t(y * page.RowBytes() + x / 8)]) &
          (0x80 >> (x % 8))) != 0;
}

// The rows of the header band of a framed page: from the 8th row to the
// frame's first row; empty when there is no such band.
inline std::pair<int, int> HeaderBandRows(const TPageImage &page) {
  for (int y = 8; y < page.height; ++y) {
    bool black = true;
    for (int x = 0; x < page.width && black; ++x)
      black = Ink(page, x, y);
    if (black)
      return {8, y};
  }
  return {0, 0};
}

inline THeaderBands CompareHeaderBands(const TPageImage &a, const TPageImage &b) {
  THeaderBands r;
  const auto [fromA, toA] = HeaderBandRows(a);
  const auto [fromB, toB] = HeaderBandRows(b);
  if (toA <= fromA || toB - fromB != toA - fromA || a.width != b.width) {
    r.problem = "no header bands of one size";
    return r;
  }
  for (int x = 0; x < a.width; ++x) {
    bool differs = false;
    for (int y = fromA; y < toA; ++y) {
      const bool inkA = Ink(a, x, y), inkB = Ink(b, x, y - fromA + fromB);
      if (inkA || inkB)
        r.right = x;
      differs = differs || inkA != inkB;
    }
    if (differs && r.firstDifference < 0)
      r.firstDifference = x;
  }
  return r;
}

} // namespace qvtest
