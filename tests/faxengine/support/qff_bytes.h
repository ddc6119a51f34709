// QFF files as bytes, for tests that hand pages to the engine or its tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "faximage/qff_format.h"

namespace faxtest {

// A page of a QFF file as stored: raw coded bytes, or length-prefixed lines.
struct TPage {
  uint16_t flags;
  std::string data;
};

// A file header that counts pageCount pages, then the pages as packed
// (page headers and data); a header alone when packedPages is empty.
inline std::string QffFileBytes(uint16_t pageCount, const std::string &packedPages = "") {
  faximage::TQffFileHeader h;
  h.Signature = faximage::qffSignature;
  h.PageCount = pageCount;
  h.FirstPageOffset = faximage::qffFirstPageOffset;
  auto fh = faximage::PackFileHeader(h);
  return std::string(fh.begin(), fh.end()) + packedPages;
}

// The bytes of a QFF file holding pages.
inline std::string QffBytes(const std::vector<TPage> &pages) {
  std::string packed;
  for (const TPage &p : pages) {
    faximage::TQffPageHeader ph;
    ph.DataLength = uint32_t(p.data.size());
    ph.Flags = p.flags;
    auto raw = faximage::PackPageHeader(ph);
    packed.append(raw.begin(), raw.end());
    packed += p.data;
  }
  return QffFileBytes(uint16_t(pages.size()), packed);
}

} // namespace faxtest
