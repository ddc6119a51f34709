// QFF files: the header, then every page (at most a few) decoded by the table
// decoder and by the reference bit walk, which must agree, line by line and
// collected into an image.
#include "faximage/qff_format.h"
#include "faximage/unpacker.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <vector>

using namespace faximage;

namespace {

struct Decoded {
  int rc = 0;
  std::vector<std::vector<uint8_t>> rows;
  int imageRc = 0;
  MonoImage image;
};

Decoded Decode(const std::string &path, uint32_t page, bool reference) {
  Decoded d;
  UnpackerPtr u;
  NewUnpacker(u, nullptr,
              [&d](TFaxUnpackerData &, int flags, const uint8_t *data, uint32_t, int len) {
                if (flags == olLine && len >= 0)
                  d.rows.emplace_back(data, data + len);
                return 0;
              });
  ClearUnpackerFlags(*u, ufYield);
  u->ReferenceWalk = reference;
  d.rc = DecodePage(*u, path, page);
  // Collecting costs large allocations: the first page shows what it does.
  if (page == 1)
    d.imageRc = UnpackPageToBitmap(*u, path, page, false, d.image);
  FreeUnpacker(u);
  return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = qvfuzz::WriteInput(data, size, "in.QFF");
  TQffFileHeader header;
  if (ReadQffHeader(path, header) != 0)
    return 0;
  for (uint32_t page = 1; page <= header.PageCount && page <= 3; ++page) {
    TQffPageHeader pageHeader;
    ReadQffPageHeader(path, int(page), pageHeader);
    Decoded table = Decode(path, page, false);
    Decoded walk = Decode(path, page, true);
    if (table.rc != walk.rc || table.rows != walk.rows || table.imageRc != walk.imageRc ||
        table.image.Width != walk.image.Width || table.image.Height != walk.image.Height ||
        table.image.Bytes != walk.image.Bytes)
      __builtin_trap(); // the two decoders disagree
  }
  return 0;
}
