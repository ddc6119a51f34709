// A QFF file of raw coded pages, for the tests that send them.
#pragma once

#include <string>
#include <vector>

#include "faximage/qff_format.h"

namespace qvtest {

// Every page carries flags (pfWide, pfHighRes).
inline std::string QffOfPages(const std::vector<std::string> &pages, uint16_t flags = 0) {
  faximage::TQffFileHeader h;
  h.Signature = faximage::qffSignature;
  h.PageCount = uint16_t(pages.size());
  h.FirstPageOffset = faximage::qffFirstPageOffset;
  auto fh = faximage::PackFileHeader(h);
  std::string out(fh.begin(), fh.end());
  for (const std::string &p : pages) {
    faximage::TQffPageHeader ph;
    ph.DataLength = uint32_t(p.size());
    ph.Flags = flags;
    auto raw = faximage::PackPageHeader(ph);
    out.append(raw.begin(), raw.end());
    out += p;
  }
  return out;
}

} // namespace qvtest
