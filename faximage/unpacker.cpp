#include "faximage/unpacker.h"

#include "faximage/fax_errors.h"
#include "faximage/foundation.h"
#include "faximage/unpacker_internal.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace faximage {
namespace {

void ReportStatus(TFaxUnpackerData &u, const std::string &fileName) {
  if (u.Status)
    u.Status(u, fileName, u.PageNumber, std::min(u.BytesUnpacked, u.BytesToUnpack),
             u.BytesToUnpack);
}

// Reads the next chunk of page data into u.Input: a line record, or a block of
// the raw stream. 0 with n == 0 at the end of the page data.
int NextChunk(TFaxUnpackerData &u, QffReadFile &file, bool records, uint64_t &pageRead, size_t &n) {
  n = 0;
  uint64_t length = u.PageHeader.DataLength;
  while (pageRead < length) {
    uint64_t remaining = length - pageRead;
    if (!records) {
      long long got = file.ReadSome(u.Input.data(), std::min<uint64_t>(remaining, qffMaxRecord));
      if (got < 0)
        return int(got);
      if (got == 0)
        return ecNotQffFile;
      n = size_t(got);
      pageRead += n;
      u.BytesUnpacked += n;
      return 0;
    }
    uint8_t lenBytes[2];
    if (remaining < 2)
      return ecNotQffFile;
    if (int rc = file.ReadExact(lenBytes, 2))
      return rc;
    uint32_t recordLen = platform::GetLE16(lenBytes);
    if (recordLen > uint32_t(qffMaxRecord) || recordLen > remaining - 2)
      return ecNotQffFile;
    if (int rc = file.ReadExact(u.Input.data(), recordLen))
      return rc;
    pageRead += 2 + recordLen;
    u.BytesUnpacked += 2 + recordLen;
    if (recordLen > 0) {
      n = recordLen;
      return 0;
    }
  }
  return 0;
}

} // namespace

int NewUnpacker(UnpackerPtr &u, void *owner, TUnpackOutputProc outputLine) {
  u = std::make_unique<TFaxUnpackerData>();
  u->Owner = owner;
  u->OutputLine = std::move(outputLine);
  u->Flags = ufYield | ufDoubleHeight;
  u->Line.assign(unpackLineBuffer, 0);
  u->BlankRow.assign(512, 0);
  u->Input.assign(qffMaxRecord + 8, 0);
  const TMhTables &t = MhTables();
  BuildDecodeTree(*u, u->WhiteTree, t.WhiteTerm.data(), t.WhiteMakeup.data());
  BuildDecodeTree(*u, u->BlackTree, t.BlackTerm.data(), t.BlackMakeup.data());
  return 0;
}

void FreeUnpacker(UnpackerPtr &u) { u.reset(); }

void SetUnpackerFlags(TFaxUnpackerData &u, uint16_t bits) {
  if ((bits & ufDoubleHeight) && (bits & ufHalfWidth))
    return;
  if (bits & ufDoubleHeight)
    u.Flags &= uint16_t(~ufHalfWidth);
  if (bits & ufHalfWidth)
    u.Flags &= uint16_t(~ufDoubleHeight);
  u.Flags |= bits;
}

void ClearUnpackerFlags(TFaxUnpackerData &u, uint16_t bits) { u.Flags &= uint16_t(~bits); }

bool UnpackerFlagsSet(const TFaxUnpackerData &u, uint16_t bits) { return (u.Flags & bits) == bits; }

void SetUnpackerStatusProc(TFaxUnpackerData &u, TUnpackStatusProc proc) {
  u.Status = std::move(proc);
}

int SetWhitespace(TFaxUnpackerData &u, uint32_t from, uint32_t to) {
  if (from < to || (from == 0 && to > 0))
    return ecBadArgument;
  u.WhitespaceFrom = from;
  u.WhitespaceTo = to;
  return 0;
}

void SetUnpackerScaling(TFaxUnpackerData &u, uint32_t horizMult, uint32_t horizDiv,
                        uint32_t vertMult, uint32_t vertDiv) {
  u.HorizMult = horizMult;
  u.HorizDiv = horizDiv;
  u.VertMult = vertMult;
  u.VertDiv = vertDiv;
}

int DecodePage(TFaxUnpackerData &u, const std::string &fileName, uint32_t pageNumber) {
  u.LinesOnPage = 0;
  u.PendingBlank = 0;
  u.PageNumber = pageNumber;
  QffReadFile file;
  if (int rc = file.Open(fileName))
    return rc;
  if (int rc = file.ReadHeader(u.FileHeader))
    return rc;
  if (pageNumber < 1)
    return ecNotQffFile;
  if (int rc =
          file.FindPage(u.FileHeader, int(std::min<uint32_t>(pageNumber, 65536)), u.PageHeader))
    return rc;
  u.BytesToUnpack = u.PageHeader.DataLength;
  u.BytesUnpacked = 0;
  const bool records = u.PageHeader.Flags & pfLineRecords;

  std::memset(u.Line.data(), 0, unpackLineBuffer);
  u.LineBytes = 0;
  u.LineBits = 0;
  TMhDecodeState st;
  uint64_t pageRead = 0;
  if (u.Flags & ufYield)
    st.Rc = YieldOneMessage();
  while (!st.Rc && !st.Stop) {
    size_t n = 0;
    st.Rc = NextChunk(u, file, records, pageRead, n);
    if (st.Rc || n == 0)
      break;
    std::memset(u.Input.data() + n, 0, 8);
    DecodeMhChunk(u, st, u.Input.data(), n);
    ReportStatus(u, fileName);
  }
  // Data that ends without a final EOL (cut-off receptions, modems that strip
  // the page end) still holds a complete last line.
  if (!st.Rc && !st.Stop && IsAcceptedLine(u))
    st.Rc = FinishDecodedLine(u, u.Line.data(), u.LineBytes);
  ClearDecodedLine(u);
  if (!st.Rc)
    st.Rc = ReleasePendingBlanks(u);
  ReportStatus(u, fileName);
  return st.Rc;
}

} // namespace faximage
