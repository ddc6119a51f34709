// Class 1 frames: the modem's speeds, the frames sent (TSI, CSI, DIS, DCS, TCF),
// decoding of received frames, speed fall-back and DLE-doubled page data.
#include "faxengine/class1_frames.h"

#include <algorithm>

#include "faxengine/modem_wait.h"
#include "runtime/error_codes.h"

namespace faxengine {

// Indexed by SpeedIndex: entry 0 has no speed, so index 0 stands for "no speed left" and
// LowerSpeed stops there. The bps values are what DesiredBPS is compared with.
const TClass1Speed kClass1Speeds[7] = {
    {0, "", ""},        {2400, "24", "24"},    {4800, "48", "48"},    {7200, "72", "72"},
    {9600, "96", "96"}, {12000, "121", "122"}, {14400, "145", "146"},
};

namespace {

// Bounds for every clamp and search below. Indexes 1 and 2 count as offered by both sides,
// whatever the speed arrays hold.
constexpr uint16_t kLowestSpeed = 1;
constexpr uint16_t kHighestSpeed = 6;
// After the speed list, the rest of the answer must follow within this many ticks.
constexpr uint32_t kMaxTCFBytes = 8192;

// V.17 codes at 7200 and 9600 (training, page data).
constexpr const char *kV17Codes[7][2] = {{}, {}, {}, {"73", "74"}, {"97", "98"}, {}, {}};

// FIF byte 2 speed bits by SpeedIndex. DIS: what this station takes (V.17
// covers 14400 and 12000; V.29 with V.27 ter 9600 and 7200).
constexpr uint8_t kDisSpeedBits[7] = {0, 0x00, 0x08, 0x0C, 0x0C, 0x2C, 0x2C};
// DCS: V.17 at 14400 and 12000, V.29 at 9600 and 7200, V.27 ter below.
constexpr uint8_t kDcsSpeedBits[7] = {0, 0x00, 0x08, 0x0C, 0x04, 0x28, 0x20};

// A received DCS's speed bits (byte 2 and 0x3C).
struct TDcsSpeed {
  uint8_t bits;
  uint16_t index;
  bool v17;
};
// DecodeDisDcs takes the first entry whose bits equal a DCS's byte 2 masked with 0x3C. For
// example, 0x24 gives index 4 with V17Active set.
constexpr TDcsSpeed kDcsSpeeds[] = {
    {0x20, 6, true},  {0x28, 5, true},  {0x24, 4, true}, {0x2C, 3, true}, // V.17
    {0x04, 4, false}, {0x0C, 3, false},                                   // V.29
    {0x08, 2, false}, {0x00, 1, false},                                   // V.27 ter
};
// Bits a DCS with other speed bits still counts by (V.27 ter / V.29 pair).
constexpr uint16_t kDcsFallbackIndex[4] = {1, 4, 2, 3};

// DCS byte 3 scan-time bits by resolution and ScanCode.
constexpr uint8_t kScanTimeBits[2][8] = {
    {0x70, 0x10, 0x20, 0x20, 0x00, 0x00, 0x40, 0x40}, // standard
    {0x70, 0x10, 0x10, 0x20, 0x20, 0x00, 0x00, 0x40}, // high
};
// ScanCode from the scan-time bits (byte 3 and 0x70) >> 4.
constexpr uint8_t kScanCodeOfBits[8] = {5, 1, 3, 4, 7, 6, 2, 0};

constexpr uint8_t kPageFine = 0x01; // page flag: high resolution
constexpr uint8_t kPageWide = 0x02; // page flag: 2048 pixels

// Every sender below returns the first nonzero code from here. With no dispatcher for the record,
// nothing is written and ecCommNotOpen comes back.
int Write(TFaxEngineData &fax, const void *data, uint32_t length) {
  serial::TQfxBaseDispatcher *d = PortOf(fax);
  return d ? d->WriteBlock(data, length) : runtime::errc::ecCommNotOpen;
}

// Indexes 1 and 2 are always true here. This matches QueryClass1Speeds and DecodeDisDcs, which
// also set those entries by hand.
bool OfferedLocally(const TFaxModemData &m, uint16_t i) { return i <= 2 || m.LocalSpeeds[i]; }
bool OfferedRemotely(const TFaxModemData &m, uint16_t i) { return i <= 2 || m.RemoteSpeeds[i]; }

// The highest index up to `from` this modem offers at most DesiredBPS.
uint16_t CappedLocalIndex(const TFaxModemData &m, uint16_t from) {
  uint16_t i = std::min(from, kHighestSpeed);
  while (i > kLowestSpeed && (!OfferedLocally(m, i) || kClass1Speeds[i].bps > m.DesiredBPS))
    --i;
  return std::max(i, kLowestSpeed);
}

// Splits the trimmed line at commas and drops the blanks, keeping empty fields. For example, "24,
// 48,72," gives "24", "48", "72" and "".
std::vector<std::string> SpeedCodes(const std::string &line) {
  std::vector<std::string> codes;
  std::string s = TrimResponse(line);
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string code =
        s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
    codes.push_back(code);
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  return codes;
}

// Only indexes 3 to 6 are filled from the list. V.17 is recorded only at 7200 and 9600, and only
// when both of its codes are listed. SpeedIndex becomes the highest listed index, or 1 when none
// of 3 to 6 is listed.
void RecordSpeeds(TFaxModemData &m, const std::string &line) {
  std::vector<std::string> codes = SpeedCodes(line);
  auto has = [&](const char *code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  for (uint16_t i = 3; i <= kHighestSpeed; ++i) {
    m.LocalSpeeds[i] = has(kClass1Speeds[i].training);
    if (kV17Codes[i][0])
      m.LocalV17[i] = has(kV17Codes[i][0]) && has(kV17Codes[i][1]);
  }
  m.SpeedIndex = kLowestSpeed;
  for (uint16_t i = kHighestSpeed; i > kLowestSpeed; --i)
    if (m.LocalSpeeds[i]) {
      m.SpeedIndex = i;
      break;
    }
}

} // namespace

// The clamp keeps an out-of-range SpeedIndex off entry 0. The V.17 code replaces the table's code
// only where kV17Codes has one.
const char *TrainingCode(const TFaxModemData &m) {
  uint16_t i = std::clamp(m.SpeedIndex, kLowestSpeed, kHighestSpeed);
  return m.V17Active && kV17Codes[i][0] ? kV17Codes[i][0] : kClass1Speeds[i].training;
}

const char *PageDataCode(const TFaxModemData &m) {
  uint16_t i = std::clamp(m.SpeedIndex, kLowestSpeed, kHighestSpeed);
  return m.V17Active && kV17Codes[i][1] ? kV17Codes[i][1] : kClass1Speeds[i].page;
}

// If AT+FCLASS=1 fails, the record is left untouched. Otherwise 2400 and 4800 are set before the
// query, so a missing list still leaves those two speeds.
bool QueryClass1Speeds(TFaxEngineData &fax, bool transmit) {
  if (!ModemCommandWait(fax, "AT+FCLASS=1"))
    return false;
  TFaxModemData &m = *fax.Modem;
  m.LocalSpeeds = {};
  m.LocalV17 = {};
  m.LocalSpeeds[1] = m.LocalSpeeds[2] = true;
  m.SpeedIndex = kLowestSpeed;
  SendModemCommand(fax, transmit ? "AT+FTM=?" : "AT+FRM=?");
  runtime::TickTimerStart(m.ReplyTimer, m.ResponseTimeout);
  TBusyScope busy(*fax.Session->Dispatcher);
  bool listed = false;
  std::string line;
  for (;;) {
    // Any complete line containing a comma is taken as the speed list.
    bool complete = ReadAnswerLine(fax, line);
    if (complete && line.find(',') != std::string::npos) {
      RecordSpeeds(m, line);
      listed = true;
    }
    if (runtime::TickTimerExpired(m.ReplyTimer))
      break;
    // The list's OK is waited for as long as the list was: taken later, it
    // would pass for the answer to the next command.
    runtime::TickTimerStart(m.ReplyTimer, m.ResponseTimeout);
    TResultCode code = ResultCodeOf(line);
    if (complete && (code == rcOK || code == rcError))
      break;
  }
  // True whenever a list was read, even if ERROR followed it.
  return listed;
}

// The pause comes before every frame, including the later frames of one transmission.
int StartFrame(TFaxEngineData &fax, bool final) {
  runtime::SpinWaitMs(kFramePauseMs);
  const uint8_t head[2] = {kHdlcAddress, final ? kControlFinal : kControlMore};
  return Write(fax, head, sizeof head);
}

int EndFrame(TFaxEngineData &fax) {
  const uint8_t tail[2] = {DLE, ETX};
  return Write(fax, tail, sizeof tail);
}

// A failed write returns at once, and the frame is then left without its DLE ETX.
int SendSimpleFrame(TFaxEngineData &fax, uint8_t fcf, bool final) {
  if (int rc = StartFrame(fax, final); rc != 0)
    return rc;
  if (int rc = Write(fax, &fcf, 1); rc != 0)
    return rc;
  return EndFrame(fax);
}

// Example: "ABC" gives 17 blanks followed by "CBA". ParseFrame reverses the bytes back when it
// reads an identifier.
std::string IdentifierFIF(const std::string &stationID) {
  std::string id = stationID.substr(0, kIdentifierBytes);
  std::string fif(kIdentifierBytes - id.size(), ' ');
  fif.append(id.rbegin(), id.rend());
  return fif;
}

namespace {

// The FCF and the FIF go out in a single write, between the frame's head and tail.
int SendFrameWithFIF(TFaxEngineData &fax, uint8_t fcf, bool final, const std::string &fif) {
  if (int rc = StartFrame(fax, final); rc != 0)
    return rc;
  std::string body(1, static_cast<char>(fcf));
  body += fif;
  if (int rc = Write(fax, body.data(), static_cast<uint32_t>(body.size())); rc != 0)
    return rc;
  return EndFrame(fax);
}

} // namespace

// Sent as not final, because the DCS that SendDisDcs sends after it carries the final control.
int SendTSI(TFaxEngineData &fax) {
  return SendFrameWithFIF(fax, fcfTSI, false, IdentifierFIF(fax.Session->StationID));
}

int SendCSI(TFaxEngineData &fax) {
  return SendFrameWithFIF(fax, fcfCSI, false, IdentifierFIF(fax.Session->StationID));
}

// Bytes 0 and 3 are always zero. A DIS advertises the capped local speed and the 0x40 bit that
// DecodeDisDcs reads as fine resolution. A DCS announces the current SpeedIndex uncapped, and its
// byte 3 takes scan time from FineRes and the ScanCode's low 3 bits, plus the wide bit from the
// page flags.
std::string DisDcsFIF(const TFaxModemData &m, bool isDIS) {
  uint16_t i = std::clamp(m.SpeedIndex, kLowestSpeed, kHighestSpeed);
  uint8_t b2 = 0x02;
  uint8_t b3;
  if (isDIS) {
    b2 |= 0x40 | kDisSpeedBits[CappedLocalIndex(m, i)];
    b3 = 0xF9;
  } else {
    b2 |= (m.ResChar == '1' ? 0x40 : 0x00) | kDcsSpeedBits[i];
    b3 = kScanTimeBits[m.FineRes ? 1 : 0][m.ScanCode & 7] | 0x88;
    if (m.PageHeader.Flags & kPageWide)
      b3 |= 0x01;
  }
  return std::string{'\0', static_cast<char>(b2), static_cast<char>(b3), '\0'};
}

// ModCode is set before a DCS goes out, so that training uses the modulation the DCS announced.
int SendDisDcs(TFaxEngineData &fax, bool isDIS) {
  TFaxModemData &m = *fax.Modem;
  if (!isDIS)
    m.ModCode = TrainingCode(m);
  return SendFrameWithFIF(fax, isDIS ? fcfDIS : fcfDCS, true, DisDcsFIF(m, isDIS));
}

// Zero bytes for BPS/100*18, capped at kMaxTCFBytes. For example, 9600 bps gives 96*18 = 1728
// bytes. DataBuffer must hold that many. No StartFrame is sent here, only the closing DLE ETX.
int SendTCF(TFaxEngineData &fax) {
  TFaxModemData &m = *fax.Modem;
  uint32_t n = static_cast<uint32_t>((m.BPS / 100) * 18) & 0xFFFF;
  n = std::min(n, kMaxTCFBytes);
  std::fill(m.DataBuffer.begin(), m.DataBuffer.begin() + n, 0);
  if (int rc = Write(fax, m.DataBuffer.data(), n); rc != 0)
    return rc;
  return EndFrame(fax);
}

// Remote speeds restart at 2400 and 4800, and V.17 off. For a DIS, the search picks the highest
// index both sides offer within DesiredBPS. Example: b2 with 0x04 set but not 0x20 rejects 6 and
// 5, and takes 4 if this modem offers 9600 and DesiredBPS is at least 9600.
void DecodeDisDcs(TFaxModemData &m, bool isDIS, uint8_t b2, uint8_t b3) {
  m.RemoteSpeeds = {};
  m.RemoteSpeeds[1] = m.RemoteSpeeds[2] = true;
  m.V17Active = false;
  if (isDIS) {
    // V.33 (0x10) alone gives nothing: Class 1 modems cannot run it.
    m.RemoteSpeeds[5] = m.RemoteSpeeds[6] = (b2 & 0x20) != 0;
    m.RemoteSpeeds[3] = m.RemoteSpeeds[4] = (b2 & 0x04) != 0;
    uint16_t i = kHighestSpeed;
    while (i > kLowestSpeed &&
           !(OfferedLocally(m, i) && OfferedRemotely(m, i) && kClass1Speeds[i].bps <= m.DesiredBPS))
      --i;
    m.SpeedIndex = i;
  } else {
    // A DCS sets the speed it names, with no search. For unknown bits only 0x0C decides and V.17
    // stays off. Example: masked bits 0x30 give (0x30 & 0x0C) >> 2 = 0, which is index 1.
    auto speed = std::find_if(std::begin(kDcsSpeeds), std::end(kDcsSpeeds),
                              [&](const TDcsSpeed &s) { return s.bits == (b2 & 0x3C); });
    if (speed != std::end(kDcsSpeeds)) {
      m.SpeedIndex = speed->index;
      m.V17Active = speed->v17;
    } else {
      m.SpeedIndex = kDcsFallbackIndex[(b2 & 0x0C) >> 2];
    }
  }
  m.BPS = kClass1Speeds[m.SpeedIndex].bps;
  // For a DIS, the resolution and width are this side's own, and the remote's abilities are kept
  // for ParseFrame's check. For a DCS, both come from the remote's bits.
  if (isDIS) {
    m.FineRes = m.ResChar == '1';
    m.WideWidth = (m.PageHeader.Flags & kPageWide) != 0;
    m.RemoteFine = (b2 & 0x40) != 0;
    // 01 offers 215 and 255 mm, 10 adds 303 mm: both take a B4 page.
    m.RemoteWide = (b3 & 0x03) == 1 || (b3 & 0x03) == 2;
  } else {
    m.FineRes = (b2 & 0x40) != 0;
    m.WideWidth = (b3 & 0x03) == 1;
  }
  // ECM is always cleared here. ComputeMinLineBytes runs last because it needs both BPS and
  // ScanCode set.
  m.ECMActive = false;
  m.ScanCode = kScanCodeOfBits[(b3 & 0x70) >> 4];
  ComputeMinLineBytes(m);
}

// Both outputs are reset first. A frame shorter than 3 bytes gives LastFCF 0 and result 0, with no
// decoding.
int ParseFrame(TFaxEngineData &fax, bool &negative, bool &final) {
  TFaxModemData &m = *fax.Modem;
  TFaxSessionData &s = *fax.Session;
  negative = false;
  final = false;
  int result = 0;
  std::string &f = m.Response;
  // Line noise before the address.
  size_t address = f.find(static_cast<char>(kHdlcAddress));
  // Bytes before the address are dropped. With no address at all, only the last byte is kept,
  // which then fails the length check.
  f.erase(0, address == std::string::npos ? (f.empty() ? 0 : f.size() - 1) : address);
  if (f.size() < 3) {
    m.LastFCF = 0;
    PrepareResponse(fax);
    return 0;
  }
  // A missing byte reads as 0, so a truncated DIS or DCS decodes as if those bits were clear.
  auto byte = [&](size_t i) { return i < f.size() ? static_cast<uint8_t>(f[i]) : uint8_t{0}; };
  final = (byte(1) & 0x10) != 0;
  m.FinalFrame = final;
  m.LastFCF = byte(2);
  // The low bit is masked off, so a frame matches whether or not it carries the sender's X bit.
  switch (m.LastFCF & 0xFE) {
  case fcfCSI:
  case fcfTSI & 0xFE: {
    // Example: received as 17 blanks then "CBA", the identifier becomes "ABC" followed by 17
    // blanks. Unprintable bytes become blanks.
    std::string fif = f.substr(3, kIdentifierBytes);
    std::string id(fif.rbegin(), fif.rend());
    for (char &c : id)
      if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E)
        c = ' ';
    s.RemoteID = id;
    s.StatusCode = scGotRemoteID;
    m.StatusPending = true;
    break;
  }
  // FTT and RTN only set negative; what follows is left to the state machines.
  case fcfFTT:
  case fcfRTN:
    negative = true;
    break;
  // A page that needs fine resolution or B4 width the remote lacks gives ecFaxIncompatible, and no
  // status is posted for it.
  case fcfDIS:
    DecodeDisDcs(m, true, byte(4), byte(5));
    if (((m.PageHeader.Flags & kPageFine) && !m.RemoteFine) ||
        ((m.PageHeader.Flags & kPageWide) && !m.RemoteWide)) {
      result = runtime::errc::ecFaxIncompatible;
    } else {
      s.StatusCode = scSessionParams;
      m.StatusPending = true;
    }
    break;
  case fcfDCS & 0xFE:
    DecodeDisDcs(m, false, byte(4), byte(5));
    m.ModCode = TrainingCode(m);
    s.StatusCode = scSessionParams;
    m.StatusPending = true;
    break;
  case fcfCFR:
    m.GotCFR = true;
    break;
  case fcfDCN & 0xFE:
    result = runtime::errc::ecCancelRequested;
    break;
  default:
    break; // MCF, RTP, MPS, EOM, EOP...: the state machines read LastFCF
  }
  // Runs on both paths out, whatever the result.
  PrepareResponse(fax);
  return result;
}

// Steps down to the next index both sides offer; DesiredBPS is not checked here. Example: at 6,
// with the remote offering only 3 and 4, the result is 4 (9600). Returns false only from index 1
// or below.
bool LowerSpeed(TFaxModemData &m) {
  uint16_t i = m.SpeedIndex;
  while (i > 0) {
    --i;
    if (i > 0 && OfferedLocally(m, i) && OfferedRemotely(m, i))
      break;
  }
  if (i == 0)
    return false;
  m.SpeedIndex = i;
  m.BPS = kClass1Speeds[i].bps;
  ComputeMinLineBytes(m);
  return true;
}

// Each DLE byte goes out twice, and bytes pass through DataBuffer, written out whenever it fills
// and once at the end. No DLE ETX is added. After a failed write, the rest of the buffer is not
// sent.
int SendDataDoubled(TFaxEngineData &fax, const uint8_t *data, uint32_t length) {
  TFaxModemData &m = *fax.Modem;
  size_t used = 0;
  auto put = [&](uint8_t b) -> int {
    m.DataBuffer[used++] = b;
    if (used < m.DataBuffer.size())
      return 0;
    used = 0;
    return Write(fax, m.DataBuffer.data(), static_cast<uint32_t>(m.DataBuffer.size()));
  };
  for (uint32_t i = 0; i < length; ++i) {
    if (int rc = put(data[i]); rc != 0)
      return rc;
    if (data[i] == DLE)
      if (int rc = put(DLE); rc != 0)
        return rc;
  }
  return used ? Write(fax, m.DataBuffer.data(), static_cast<uint32_t>(used)) : 0;
}

} // namespace faxengine
