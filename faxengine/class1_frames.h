// Class 1 framing: the speed table, the query of the modem's speeds, the HDLC
// frames the engine sends, training checks, the decoding of DIS, DCS and every
// received frame, fall-back to a lower speed and DLE doubling of data.
#pragma once

#include <cstdint>

#include "faxengine/fax_modem.h"

namespace faxengine {

// Control fields of the frames (the sender's commands carry the low X bit).
inline constexpr uint8_t fcfTSI = 0x43;
inline constexpr uint8_t fcfCSI = 0x40;
inline constexpr uint8_t fcfDIS = 0x80;
inline constexpr uint8_t fcfDCS = 0x83;
inline constexpr uint8_t fcfMPS = 0x4F;
inline constexpr uint8_t fcfEOM = 0x8F;
inline constexpr uint8_t fcfEOP = 0x2F;
inline constexpr uint8_t fcfDCN = 0xFB;
inline constexpr uint8_t fcfCFR = 0x84;
inline constexpr uint8_t fcfFTT = 0x44;
inline constexpr uint8_t fcfMCF = 0x8C;
inline constexpr uint8_t fcfRTN = 0x4C;
inline constexpr uint8_t fcfRTP = 0xCC;

inline constexpr uint8_t kHdlcAddress = 0xFF;
inline constexpr uint8_t kControlMore = 0x03;  // more frames follow
inline constexpr uint8_t kControlFinal = 0x13; // last frame of this transmission
inline constexpr uint32_t kFramePauseMs = 20;
inline constexpr int kIdentifierBytes = 20;

struct TClass1Speed {
  int32_t bps;
  const char *training; // modulation code for training and DCS
  const char *page;     // modulation code for page data
};
// Indexed by SpeedIndex 1 to 6 (entry 0 unused).
extern const TClass1Speed kClass1Speeds[7];

// The modem's codes for the negotiated speed (V.17 at 9600 and 7200 when V17Active).
const char *TrainingCode(const TFaxModemData &m);
const char *PageDataCode(const TFaxModemData &m);

// Blocking: "AT+FCLASS=1", then "AT+FTM=?" (transmit) or "AT+FRM=?"; fills
// LocalSpeeds, LocalV17 and SpeedIndex. True when the speed list came.
bool QueryClass1Speeds(TFaxEngineData &fax, bool transmit);

int StartFrame(TFaxEngineData &fax, bool final);
int EndFrame(TFaxEngineData &fax);
int SendSimpleFrame(TFaxEngineData &fax, uint8_t fcf, bool final);
int SendTSI(TFaxEngineData &fax);
int SendCSI(TFaxEngineData &fax);
int SendDisDcs(TFaxEngineData &fax, bool isDIS);
int SendTCF(TFaxEngineData &fax);
// The 20 identifier bytes of TSI and CSI: blanks, then StationID reversed.
std::string IdentifierFIF(const std::string &stationID);
// The 4 FIF bytes of a DIS or DCS from the modem record.
std::string DisDcsFIF(const TFaxModemData &m, bool isDIS);

void DecodeDisDcs(TFaxModemData &m, bool isDIS, uint8_t b2, uint8_t b3);
// Parses the frame in Response; 0, ecCancelRequested (DCN) or ecFaxIncompatible.
int ParseFrame(TFaxEngineData &fax, bool &negative, bool &final);
bool LowerSpeed(TFaxModemData &m);
int SendDataDoubled(TFaxEngineData &fax, const uint8_t *data, uint32_t length);

} // namespace faxengine
