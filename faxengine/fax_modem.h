// Modem command layer: the modem record, AT commands with their pacing, the
// modem's answers, blocking commands outside a session, fax classes, line
// speeds, the Class 2 and 2.0 vocabulary and the hang-up sequences.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "faxengine/fax_session.h"
#include "faximage/qff_format.h"
#include "faximage/text_reader.h"
#include "runtime/tick_timer.h"

namespace faxengine {

inline constexpr size_t kWorkBufferSize = 4096;
inline constexpr size_t kDataBufferSize = 8192;
inline constexpr size_t kResponseMax = 128;
inline constexpr size_t kModemStringMax = 40;
inline constexpr uint16_t kResponseTimeoutTicks = 182; // about 10 s
inline constexpr uint16_t kPageTimeoutTicks = 1092;    // about 60 s
inline constexpr int32_t kDialTimeoutTicks = 1092;
inline constexpr int32_t kSwitchBaud = 19200; // every speed switch passes through it

inline constexpr uint8_t DLE = 0x10;
inline constexpr uint8_t ETX = 0x03;

// Entries of the Class 2 / 2.0 command table.
enum TClassCommand : int {
  ccClass, // select the class
  ccModel, // identification queries
  ccMaker,
  ccRevision,
  ccSessionParams,  // set resolution, speed, width ...
  ccLocalID,        // own station ID
  ccCapabilities,   // receiver capabilities
  ccConnectReport,  // the fax connection is up
  ccRemoteCaps,     // remote DIS
  ccSessionReport,  // negotiated parameters
  ccSenderIDReport, // remote TSI
  ccCalledIDReport, // remote CSI
  ccPageStatusReport,
  ccHangupReport,
  ccCount
};

// States of the Class 1 frame collector (ScanHdlcByte).
enum THdlcScanState : uint8_t {
  hsWaitConnect, // an answer line: CONNECT, or a result code instead
  hsFrameBytes,  // frame bytes up to an unpaired DLE ETX
  hsFrameResult, // the OK or ERROR line after the frame
};

// What one byte of a Class 1 HDLC receive completed.
enum THdlcScan {
  hrMore,     // nothing complete yet
  hrConnect,  // CONNECT came: frame bytes follow
  hrLine,     // an answer line other than CONNECT is in Response
  hrFrame,    // a frame with a good check sequence is in Response
  hrBadFrame, // a frame followed by ERROR: dropped
};

// Result codes, recognised only as a line's leading text.
enum TResultCode {
  rcNone, // a report ("+F...") or an information line
  rcOK,
  rcConnect,
  rcError,
  rcNoCarrier,
  rcBusy,
  rcNoAnswer,
  rcNoDialtone,
  rcVoice,
  rcRing,
};

struct TFaxModemData {
  bool StatusPending = false; // a status notice is due at the next pass
  bool MorePages = false;     // another page follows (sender), or MPS/EOM came (receiver)
  bool FineRes = false;       // session resolution is high (196 lpi)
  bool WideWidth = false;     // session page width is 2048 pixels
  bool ECMActive = false;     // Class 2 session reports error correction
  bool RemoteFine = false;    // the remote can take high resolution
  bool RemoteWide = false;    // the remote can take the wide width
  bool FinalFrame = false;    // the last Class 1 frame had the final bit
  bool ToneDial = true;       // "ATDT" (else "ATDP")
  bool LengthWords = false;   // the current QFF page has 16-bit line lengths
  bool CoverIsQff = false;    // the cover file is a QFF file (else text)
  bool ModemReady = false;    // the init strings were sent successfully
  bool AtInitBaud = false;    // the port runs at InitBaud
  bool GotCFR = false;        // a CFR frame arrived (Class 1)
  bool BlindDial = false;     // dial without waiting for the dial tone
  bool DetectBusy = true;     // detect the busy tone
  char ECMChar = '0';         // '1': error correction wanted
  char ResChar = ' ';         // resolution of the current page, '0' or '1'
  char PrevResChar = ' ';     // ResChar of the previous page
  char PrevWidthChar = ' ';   // '1': the previous page was 2048 pixels wide
  int AnswersOwed = 0;        // answers a cancelled session's modem has still to give
  bool SettleFirst = false;   // a session was cancelled: the next command waits for quiet first
  char FaxAndDataChar = '0';  // '1': the receiver takes data calls too
  uint8_t ScanCode = 0;       // minimum scan-line time code 0 to 7
  uint8_t LastFCF = 0;        // control field of the last Class 1 frame
  uint8_t LineMatch = 0;      // progress of the CR LF matcher
  uint8_t FrameMatch = 0;     // progress of the DLE ETX matcher
  uint16_t ResponseTimeout = kResponseTimeoutTicks;
  uint16_t PageTimeout = kPageTimeoutTicks;
  uint16_t DesiredBPS = 9600;              // highest speed to negotiate
  uint16_t SpeedIndex = 1;                 // current Class 1 speed, 1 to 6
  uint16_t MinLineBytes = 0;               // minimum bytes of one coded line at the session speed
  uint16_t HangupCode = 0;                 // last Class 2 hang-up value
  uint16_t RxCount = 0;                    // bytes waiting in the receive buffer
  uint16_t TCFNonZero = 0;                 // non-zero bytes in a training check
  uint32_t TCFZeroRun = 0;                 // zero bytes in a row at its end so far
  uint32_t TCFLongestRun = 0;              // its longest run of zero bytes
  uint16_t Tries = 0;                      // attempts of the current retried command
  int32_t BufCount = 0;                    // bytes held in WorkBuffer
  int32_t DialTimeout = kDialTimeoutTicks; // wait for the connection after dialling or answering
  int32_t AnswerOnRing = 1;                // ring on which the receiver answers
  int32_t RingCount = 0;                   // rings of the current call
  int32_t BPS = 0;                         // line speed of the session
  int32_t NormalBaud = 0;                  // port speed for the session; 0: keep
  int32_t InitBaud = 0;                    // port speed for initialising; 0: no switching
  std::vector<uint8_t> WorkBuffer;         // lines and blocks of page data, 4096 bytes
  std::FILE *FaxFileVar = nullptr;         // the open QFF file
  int FileErrno = 0;                       // system error of the last failed write of it
  faximage::TQffFileHeader QffHeader;      // header of the open file
  faximage::TQffPageHeader PageHeader;     // header of the current page
  std::array<std::string, ccCount> ClassCommands; // Class 2 / 2.0 vocabulary
  std::string ModCode;                            // modulation code of the negotiated Class 1 speed
  std::string DefaultInit = "ATE0Q0V1X4S0=0S2=43";
  std::string UserInit;               // sent before DefaultInit
  std::string DialPrefix;             // between "ATDT"/"ATDP" and the number
  std::string Response;               // the answer (or Class 1 frame) being collected
  runtime::TTickTimer ReplyTimer;     // time-out of a blocking command and some waits
  std::array<bool, 7> LocalSpeeds{};  // [1..6]: Class 1 speeds the modem offers
  std::array<bool, 7> RemoteSpeeds{}; // [1..6]: Class 1 speeds the remote's DIS offers
  std::array<bool, 7> LocalV17{};     // [3], [4]: the modem has V.17 at 7200 / 9600
  bool V17Active = false;             // the session's 9600 or 7200 runs on V.17
  uint8_t HdlcState = hsWaitConnect;  // THdlcScanState of the frame collector
  bool HdlcDle = false;               // the last frame byte was an unpaired DLE
  std::string HdlcLine;               // the line after a frame (OK or ERROR)
  std::vector<uint8_t> DataBuffer;    // data with doubled DLEs, training zeros; 8192 bytes
  bool EnhText = false;               // text drawn with system fonts, not the fax font
  faximage::FontSpec HeaderFont;      // header line font
  faximage::FontSpec TextFont;        // text cover page font
};

// --- Life and settings ---
int NewFaxModem(TFaxEngineData &fax);
int FreeFaxModem(TFaxEngineData &fax);
void SetFaxDispatcher(TFaxEngineData &fax, serial::TQfxBaseDispatcher *dispatcher);
void SetModemInit(TFaxEngineData &fax, std::string_view init);
// ecBadArgument for a prefix CleanDialString refuses.
int SetDialPrefix(TFaxEngineData &fax, std::string_view prefix);
void SetBlindDial(TFaxEngineData &fax, bool on);
void SetDetectBusy(TFaxEngineData &fax, bool on);
void SetModemBauds(TFaxEngineData &fax, int32_t initBaud, int32_t normalBaud, bool switchNow);
void SwitchModemBaud(TFaxEngineData &fax, bool toNormal);
TFaxClass SetFaxClassDetect(TFaxEngineData &fax, TFaxClass faxClass);
void BuildClassCommands(TFaxEngineData &fax, bool class2_0);

// --- Commands ---
int SendModemCommand(TFaxEngineData &fax, std::string_view command);
int SendFrameCommand(TFaxEngineData &fax, std::string_view command);
int SendFRH3(TFaxEngineData &fax);
int SendFTH3(TFaxEngineData &fax);
void PrepareResponse(TFaxEngineData &fax);
// Blocking, on the caller's thread; true when the modem answered OK (or an
// information line and one more line).
bool ModemCommandWait(TFaxEngineData &fax, std::string_view command);
// UserInit (when set), then DefaultInit; ModemReady when both were answered OK.
bool InitFaxModem(TFaxEngineData &fax);
bool QueryModemClasses(TFaxEngineData &fax, bool resetFirst, bool &class1, bool &class2,
                       bool &class2_0);

// --- Answers ---
TResultCode ResultCodeOf(std::string_view line);
bool ResponseIsOK(const TFaxModemData &m);
bool ResponseIsConnect(const TFaxModemData &m);
bool ResponseIsNoCarrier(const TFaxModemData &m);
bool ResponseIsError(const TFaxModemData &m);
bool ResponseIsHangup(const TFaxModemData &m);
int HangupCodeValue(const TFaxModemData &m);
// A hang-up report as the cause of an error: the report as the modem gave it
// and what its code means ("the modem hung up with +FHNG:40 (unspecified error
// in transmit phase C)").
std::string HangupCause(std::string_view report);
std::string TrimResponse(std::string_view response);
std::string CleanRemoteID(std::string_view id);
// One received byte of an answer inside a session: true when Response holds a
// complete, trimmed, non-empty answer.
bool CollectAnswer(TFaxModemData &m, uint8_t b);
// The matcher of CR LF and DLE ETX: k is its progress; true when b completes pattern.
bool MatchSequence(uint8_t &k, std::string_view pattern, uint8_t b);
// One byte of a Class 1 HDLC receive (see THdlcScan); ResetHdlcScan before a receive.
THdlcScan ScanHdlcByte(TFaxModemData &m, uint8_t b);
void ResetHdlcScan(TFaxModemData &m);

// --- Class 2 parameters ---
// The Class 2 speed digit of DesiredBPS ("3", 9600, for speeds without one).
char BpsCode(const TFaxModemData &m);
void DecodeClass2Params(TFaxModemData &m, std::string_view report);
void ComputeMinLineBytes(TFaxModemData &m);

// --- Reading answers ---
bool StartsWith(std::string_view s, std::string_view prefix);
// A Class 2 / 2.0 report: the name alone, or the name and its values after a
// colon ("+FCS" is not "+FCSI").
bool IsReport(const TFaxModemData &m, TClassCommand which);

// --- Port helpers and hang-up ---
void FlushModemInput(TFaxEngineData &fax);
void DropDtrReset(TFaxEngineData &fax);
// The sender's hang-up. Its answer is read for a second; if it has not come,
// the next command reads it first (SettleModem), so it is not taken for the
// answer to that command.
void HangupSender(TFaxEngineData &fax);
// The same on the user-interface thread after a cancel: the modem still owes
// answersOwed answers to commands before the hang-up, read as the hang-up's is.
void HangupSenderAfterCancel(TFaxEngineData &fax, int answersOwed);
// After a sender's hang-up (else nothing): reads the answers the modem still
// owes (at most 10 s), then drops input until the modem is quiet for 2 s. The
// first command of the next session does it; a program that ends after a
// failed or cancelled send does it before it lets the port go, so the next
// program finds the modem ready.
void SettleModem(TFaxEngineData &fax);
void HangupReceiver(TFaxEngineData &fax);
// The receiver that only waits for a call (on-hook, in command mode): ATH and
// a short pause for its answer, with no escape, guard pauses or DTR drop,
// since there is no connection to leave. With a carrier present it is
// HangupReceiver.
void HangupWaitingReceiver(TFaxEngineData &fax);

} // namespace faxengine
