// The unpacker's set-up, flags and scaling, and decoding a QFF page's records
// line by line to its output.
#include "faximage/unpacker.h"

#include "faximage/fax_errors.h"
#include "faximage/foundation.h"
#include "faximage/mh_encode.h"
#include "faximage/unpacker_internal.h"
#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace faximage {
namespace {

void ReportStatus(TFaxUnpackerData &u, const std::string &fileName) {
  if (u.Status)
    u.Status(u, fileName, u.PageNumber, std::min(u.BytesUnpacked, u.BytesToUnpack),
             u.BytesToUnpack);
}

// A page's data, read in blocks large enough for a whole page of text or of a
// photo, so a page costs one or a few reads whatever its line count.
constexpr size_t pageBlockBytes = size_t(1) << 20;
constexpr size_t smallPageBytes = size_t(64) << 10;
// Decoded data between two progress reports.
constexpr size_t statusStepBytes = 4096;

class PageData {
public:
  // A page that claims more than the file holds gets a buffer for what it holds
  // (a small one is not worth asking). The buffer is the unpacker's, kept for the
  // next page.
  PageData(QffReadFile &file, uint64_t length, std::vector<uint8_t> &buffer)
      : file_(file), unread_(length), buffer_(buffer) {
    uint64_t size = std::min<uint64_t>(length, pageBlockBytes);
    if (size > smallPageBytes)
      if (uint64_t left = file.BytesLeft(); left < size)
        size = std::max<uint64_t>(left, 1);
    buffer_.resize(size_t(size) + slack);
  }

  // Makes up to count more bytes readable at Next(); returns how many are (fewer
  // when the file ends first) or a negative read error. The slack past them reads
  // as zeros.
  long long Ensure(size_t count) {
    if (len_ - pos_ >= count)
      return (long long)count;
    if (pos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
    }
    if (buffer_.size() < count + slack)
      buffer_.resize(count + slack);
    while (len_ < count && unread_ > 0) {
      size_t room = buffer_.size() - slack - len_;
      long long got =
          file_.ReadSome(buffer_.data() + len_, size_t(std::min<uint64_t>(unread_, room)));
      if (got < 0)
        return got;
      if (got == 0) {
        unread_ = 0;
        break;
      }
      len_ += size_t(got);
      unread_ -= uint64_t(got);
    }
    std::memset(buffer_.data() + len_, 0, slack);
    return (long long)std::min(count, len_);
  }
  // What the buffer holds, else what one more read into it brings: at most
  // count bytes, 0 at the end of the file.
  long long EnsureSome(size_t count) {
    if (pos_ == len_) {
      long long got = Ensure(std::min<uint64_t>({count, unread_, buffer_.size() - slack}));
      if (got <= 0)
        return got;
    }
    return (long long)std::min(count, len_ - pos_);
  }
  const uint8_t *Next() const { return buffer_.data() + pos_; }
  void Skip(size_t n) { pos_ += n; }

private:
  static constexpr size_t slack = 8;
  QffReadFile &file_;
  uint64_t unread_;
  std::vector<uint8_t> &buffer_;
  size_t pos_ = 0, len_ = 0;
};

// Decodes a page and reports progress as its data is consumed.
class PageDecoder {
public:
  PageDecoder(TFaxUnpackerData &u, const std::string &fileName, TMhDecodeState &st)
      : u_(u), fileName_(fileName), st_(st) {}

  bool Done() const { return st_.Rc || st_.Stop; }

  // n bytes at data, with eight readable bytes after them.
  void Decode(const uint8_t *data, size_t n) {
    DecodeMhChunk(u_, st_, data, n);
    Progress();
  }
  // count records in a row that each hold white's one all-white line.
  void DecodeWhite(const TCodedWhiteLine &white, uint32_t count) {
    for (uint32_t done = 0; done < count && !Done();) {
      uint32_t n = DecodeWhiteRecords(u_, st_, white.Width / 8, count - done);
      if (n == 0) {
        // Not where a record starts: this one the long way.
        DecodeMhChunk(u_, st_, white.Code.data(), size_t(white.Bytes));
        n = 1;
      }
      done += n;
    }
    Progress();
  }

private:
  void Progress() {
    // Record by record, as the bit walk always reported.
    if (u_.BytesUnpacked - reported_ >= statusStepBytes || u_.ReferenceWalk) {
      reported_ = u_.BytesUnpacked;
      ReportStatus(u_, fileName_);
    }
  }

  TFaxUnpackerData &u_;
  const std::string &fileName_;
  TMhDecodeState &st_;
  uint64_t reported_ = 0;
};

// The raw stream variant: the data as it stands, in steps of statusStepBytes.
int DecodeRawPage(TFaxUnpackerData &u, PageData &data, PageDecoder &decoder) {
  uint64_t left = u.PageHeader.DataLength;
  while (left > 0 && !decoder.Done()) {
    long long got = data.EnsureSome(size_t(std::min<uint64_t>(left, pageBlockBytes)));
    if (got < 0)
      return int(got);
    if (got == 0)
      return ecNotQffFile;
    for (size_t at = 0; at < size_t(got) && !decoder.Done();) {
      size_t n = std::min(size_t(got) - at, statusStepBytes);
      u.BytesUnpacked += n;
      decoder.Decode(data.Next() + at, n);
      at += n;
    }
    data.Skip(size_t(got));
    left -= uint64_t(got);
  }
  return 0;
}

// The line-record variant: the records' lines joined into one stream for the
// decoder, and runs of all-white records taken whole.
class RecordPage {
public:
  RecordPage(TFaxUnpackerData &u, PageData &data, PageDecoder &decoder)
      : u_(u), data_(data), decoder_(decoder), length_(u.PageHeader.DataLength) {
    stream_.resize(statusStepBytes + qffMaxRecord + 8);
  }

  int Decode() {
    int rc = ReadRecords();
    Flush();
    // A page that ended before a damaged record never reached it.
    return decoder_.Done() ? 0 : rc;
  }

private:
  // 0, or the error of the first bad record.
  int ReadRecords() {
    while (pageRead_ < length_ && !decoder_.Done()) {
      const uint8_t *record = nullptr;
      uint32_t recordLen = 0;
      if (int rc = NextRecord(record, recordLen))
        return rc;
      if (recordLen == 0)
        continue;
      const TCodedWhiteLine *white = u_.ReferenceWalk ? nullptr : WhiteRecord(record, recordLen);
      if (!white) {
        Append(record, recordLen);
        continue;
      }
      uint32_t count = 1;
      while (NextIsWhite(*white))
        ++count;
      Flush();
      decoder_.DecodeWhite(*white, count);
    }
    return 0;
  }

  static const TCodedWhiteLine *WhiteRecord(const uint8_t *record, uint32_t recordLen) {
    for (uint32_t width : {1728u, 2048u}) {
      const TCodedWhiteLine *white = CodedWhiteLine(width);
      if (recordLen == uint32_t(white->Bytes) &&
          std::memcmp(record, white->Code.data(), recordLen) == 0)
        return white;
    }
    return nullptr;
  }

  // Takes the next record when it is the same white line; anything else stays
  // for NextRecord.
  bool NextIsWhite(const TCodedWhiteLine &white) {
    const size_t size = 2 + size_t(white.Bytes);
    if (length_ - pageRead_ < size || data_.Ensure(size) != (long long)size)
      return false;
    const uint8_t *p = data_.Next();
    if (platform::GetLE16(p) != uint32_t(white.Bytes) ||
        std::memcmp(p + 2, white.Code.data(), size_t(white.Bytes)) != 0)
      return false;
    Consume(size);
    return true;
  }

  // The next record's line bytes; ecNotQffFile for a length the page cannot
  // hold, ecReadPastEof when the file ends first.
  int NextRecord(const uint8_t *&record, uint32_t &recordLen) {
    uint64_t remaining = length_ - pageRead_;
    if (remaining < 2)
      return ecNotQffFile;
    long long got = data_.Ensure(2);
    if (got < 0)
      return int(got);
    if (got < 2)
      return ecReadPastEof;
    recordLen = platform::GetLE16(data_.Next());
    if (recordLen > uint32_t(qffMaxRecord) || recordLen > remaining - 2)
      return ecNotQffFile;
    got = data_.Ensure(2 + recordLen);
    if (got < 0)
      return int(got);
    if (size_t(got) < 2 + recordLen)
      return ecReadPastEof;
    record = data_.Next() + 2;
    Consume(2 + recordLen);
    return 0;
  }

  void Consume(size_t n) {
    data_.Skip(n);
    pageRead_ += n;
    u_.BytesUnpacked += n;
  }

  void Append(const uint8_t *record, uint32_t recordLen) {
    std::memcpy(stream_.data() + streamLen_, record, recordLen);
    streamLen_ += recordLen;
    // The bit walk reads record by record, as it always did.
    if (streamLen_ >= statusStepBytes || u_.ReferenceWalk)
      Flush();
  }

  void Flush() {
    if (streamLen_ == 0)
      return;
    std::memset(stream_.data() + streamLen_, 0, 8);
    if (!decoder_.Done())
      decoder_.Decode(stream_.data(), streamLen_);
    streamLen_ = 0;
  }

  TFaxUnpackerData &u_;
  PageData &data_;
  PageDecoder &decoder_;
  const uint64_t length_;
  std::vector<uint8_t> stream_; // lines joined, not yet decoded
  size_t streamLen_ = 0;
  uint64_t pageRead_ = 0;
};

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
  if (u.Flags & ufYield)
    st.Rc = YieldOneMessage();
  if (!st.Rc) {
    PageData data(file, u.PageHeader.DataLength, u.Coded);
    PageDecoder decoder(u, fileName, st);
    int rc;
    if (records) {
      RecordPage page(u, data, decoder);
      rc = page.Decode();
    } else {
      rc = DecodeRawPage(u, data, decoder);
    }
    if (!st.Rc)
      st.Rc = rc;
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
