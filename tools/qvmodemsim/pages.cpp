// The two built-in test pages, and loading the pages of a QFF file.
#include "tools/qvmodemsim/pages.h"

#include <array>
#include <vector>

#include "faximage/mh_tables.h"
#include "faximage/qff_format.h"
#include "platform/byte_order.h"

namespace qvmodemsim {

namespace {

// Each built-in page is 240 lines tall.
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

SimPage MakePage(int number, int width) {
  std::vector<uint8_t> buf(kLines * 80 + 64, 0);
  faximage::TBitWriter w{buf.data()};
  for (int y = 0; y < kLines; ++y) {
    std::vector<int> runs;
    // A frame, and per page a different count of vertical bars in the middle band.
    if (y < 8 || y >= kLines - 8) {
      runs = {0, width};
    } else if (y >= 60 && y < 180) {
      // Page 1 at 1728 pixels: 3 bars of 24, 32 and 40 black, each followed by 40 white, so used =
      // 208 + 64 + 72 + 80 = 424. The last white run grows by 1728 - 8 - 424 = 1296, and the row
      // sums to 1728.
      int bars = number * 3;
      runs = {0, 8, 200};
      int used = 208;
      for (int b = 0; b < bars; ++b) {
        int black = 24 + 8 * (b % 3);
        runs.push_back(black);
        runs.push_back(40);
        used += black + 40;
      }
      runs.back() += width - 8 - used;
      runs.push_back(8);
    } else {
      runs = {0, 8, width - 16, 8};
    }
    PutLine(w, runs);
  }
  const faximage::TMhTables &t = faximage::MhTables();
  // Six EOLs in a row form the RTC that ends the page.
  for (int i = 0; i < 6; ++i)
    w.Put(t.Eol12);
  // A partly filled last byte still counts.
  int bytes = w.Bytes + (w.Bits ? 1 : 0);
  SimPage page;
  page.wide = width > 1728;
  page.data.assign(reinterpret_cast<const char *>(buf.data()), static_cast<size_t>(bytes));
  return page;
}

constexpr int kLongestCode = 13;
// An EOL is at least 11 zero bits followed by a one. More zeros before it are fill.
constexpr int kEolZeros = 11;

// Code words of one colour by length and code (LSB first): the run, or -1.
struct CodeLookup {
  std::array<std::vector<int16_t>, kLongestCode + 1> byLength;

  CodeLookup(const faximage::TCodeWord *term, const faximage::TCodeWord *makeup) {
    for (int l = 1; l <= kLongestCode; ++l)
      byLength[l].assign(size_t{1} << l, -1);
    for (int i = 0; i < faximage::mhTermCount; ++i)
      byLength[term[i].Length][term[i].Code] = static_cast<int16_t>(i);
    for (int i = 0; i < faximage::mhMakeupCount; ++i)
      byLength[makeup[i].Length][makeup[i].Code] = static_cast<int16_t>((i + 1) * 64);
  }
};

} // namespace

// Scans the bits LSB first. EOLs open rows, codes add runs to the current row, and a row counts
// only when another EOL closes it with a width above zero.
std::vector<int> RowWidths(const std::string &data) {
  const faximage::TMhTables &t = faximage::MhTables();
  static const CodeLookup white(t.WhiteTerm.data(), t.WhiteMakeup.data());
  static const CodeLookup black(t.BlackTerm.data(), t.BlackMakeup.data());
  const size_t bits = data.size() * 8;
  auto bit = [&](size_t i) { return (static_cast<uint8_t>(data[i / 8]) >> (i % 8)) & 1; };
  std::vector<int> widths;
  int width = -1; // -1: not in a row that decodes (before the first EOL, after a bad code)
  bool isBlack = false;
  size_t pos = 0;
  while (pos < bits) {
    size_t zeros = 0;
    while (pos + zeros < bits && !bit(pos + zeros))
      ++zeros;
    // Zeros that reach the end of the data are not an EOL, so a trailing unclosed row is never
    // counted. Empty rows, such as those between RTC EOLs, are skipped by the width > 0 test.
    if (zeros >= kEolZeros && pos + zeros < bits) { // fill and an EOL
      if (width > 0)
        widths.push_back(width);
      width = 0;
      isBlack = false;
      pos += zeros + 1;
      continue;
    }
    // Outside a decodable row, the zeros and the one that ends them are skipped until the next
    // EOL.
    if (width < 0) {
      pos += zeros + 1;
      continue;
    }
    const CodeLookup &codes = isBlack ? black : white;
    unsigned code = 0;
    int run = -1;
    // Grows the code one bit at a time and stops at the first length whose table has it. MH codes
    // are prefix-free, so the first match is the only one.
    for (int l = 1; l <= kLongestCode && pos + size_t(l) <= bits && run < 0; ++l) {
      code |= unsigned(bit(pos + size_t(l) - 1)) << (l - 1);
      run = codes.byLength[l][code];
      if (run >= 0)
        pos += size_t(l);
    }
    // If no code of up to 13 bits matches, the row is dropped: width -1 skips everything up to the
    // next EOL.
    if (run < 0) {
      width = -1;
      continue;
    }
    width += run;
    // A makeup run (64 or more) keeps the colour because a terminating code of the same colour
    // must follow. For example, white 200 is makeup 192 and then terminating 8.
    if (run < 64)
      isBlack = !isBlack;
  }
  return widths;
}

std::vector<SimPage> BuiltInPages(int width) { return {MakePage(1, width), MakePage(2, width)}; }

// The list is cleared first. On an error after that, it keeps the pages loaded so far. Page data
// above 64 MiB is refused before any memory is allocated.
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
    // The 2-byte length prefixes are stripped and the lines joined: the bytes 03 00 'a' 'b' 'c'
    // give "abc". A zero length or a record that overruns the data fails, and a single trailing
    // byte is ignored.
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
