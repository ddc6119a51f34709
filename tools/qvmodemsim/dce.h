// The simulated fax modem (DCE): the AT command set, Class 1 HDLC frames and
// data, Class 2 and 2.0 sessions, seen from the DTE through a byte stream
// and from the far end through a Line. It holds no thread or clock of its own:
// a runner hands it the DTE's bytes and the time, and takes its output.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qvmodemsim/capture.h"
#include "tools/qvmodemsim/line.h"
#include "tools/qvmodemsim/options.h"
#include "tools/qvmodemsim/scenario.h"
#include "tools/qvmodemsim/t30.h"

namespace qvmodemsim {

enum DceState {
  dsCommand,       // command lines
  dsDialling,      // ATD: waiting for the far end to answer
  dsAnswering,     // ATA: waiting for a call or the caller's parameters
  dsC1FrameTx,     // +FTH=3: HDLC frames from the DTE
  dsC1FrameRx,     // +FRH=3: a frame to the DTE
  dsC1DataTx,      // +FTM: training or page data from the DTE
  dsC1DataRx,      // +FRM: training or page data to the DTE
  dsC1Silence,     // +FRS, +FTS
  dsC2WaitTrain,   // +FDT before the first page: DCS sent, waiting for CFR
  dsC2PageTx,      // +FDT: page data from the DTE
  dsC2WaitStatus,  // post-page message sent, waiting for the answer
  dsC2WaitPage,    // +FDR: waiting for the next page or the end of the call
  dsC2WaitDc2,     // +FDR: CONNECT given, waiting for DC2
  dsC2PageRx,      // +FDR: page data to the DTE
  dsC2WaitPostPage // page delivered, waiting for the post-page message
};

const char *DceStateName(DceState state);

// Where drop-page cuts a page of which have bytes have come (ended: all of
// them): after 1000 bytes, or halfway through a shorter page, so the carrier
// is lost inside the page whatever its length. known: the cut cannot move on.
size_t DropCutPoint(size_t have, bool ended, bool &known);

enum FaxClass { fxData, fxClass1, fxClass2, fxClass20 };
const char *FaxClassName(FaxClass c); // "0", "1", "2", "2.0"

// What a call came to, for the summary.
struct CallStats {
  bool connected = false;
  int faxClass = 0;       // FaxClass the call ran in
  bool completed = false; // ended by the fax procedure (DCN after the last page)
  int pagesSent = 0;      // confirmed by the far end
  int pagesReceived = 0;  // delivered to the DTE
  int bps = 0;
  int hangupCode = -1;
  std::string remoteId;
  std::string failure;
};

struct DceConfig {
  std::string name = "A";
  std::string classes = "0,1,2,2.0";
  int ringIntervalS = 5;
  Faults faults;
  std::vector<ScenarioStep> scenario;
  Capture *capture = nullptr;
};

class Dce : public LineParty {
public:
  Dce(DceConfig config, Line *line, uint64_t nowMs);

  // --- runner side ---
  void FromDte(std::string_view bytes, uint64_t nowMs);
  // Bytes the modem takes now: page data only at the line rate.
  size_t InputRoom(uint64_t nowMs) const;
  // Runs timers and queued work; then TakeOutput.
  void Run(uint64_t nowMs);
  std::string TakeOutput(uint64_t nowMs);
  bool OutputPending() const { return !out_.empty(); }
  uint64_t LastDteInputMs() const { return lastDteMs_; }

  // --- far end side ---
  void OnLine(const LineEvent &event, uint64_t nowMs) override;

  DceState State() const { return state_; }
  FaxClass Class() const { return fclass_; }
  const CallStats &Stats() const { return stats_; }
  bool ScenarioDone() const { return scenarioStep_ >= config_.scenario.size(); }
  bool HasScenario() const { return !config_.scenario.empty(); }
  bool OffHook() const { return offHook_; }
  const Faults &FaultsInForce() const { return config_.faults; }

private:
  struct OutItem {
    uint64_t notBefore;
    std::string bytes;
    int bps; // 0: text, else page data at this rate
    size_t sent = 0;
  };
  struct Carrier { // one high-speed transmission from the far end
    int bps = 0;
    bool training = false;
    bool ended = false;
    std::string data; // line bit order
  };

  // state functions; true when they made progress
  bool Command(uint64_t now);
  bool Dialling(uint64_t now);
  bool Answering(uint64_t now);
  bool C1FrameTx(uint64_t now);
  bool C1FrameRx(uint64_t now);
  bool C1DataTx(uint64_t now);
  bool C1DataRx(uint64_t now);
  bool C1Silence(uint64_t now);
  bool C2WaitTrain(uint64_t now);
  bool C2PageTx(uint64_t now);
  bool C2WaitStatus(uint64_t now);
  bool C2WaitPage(uint64_t now);
  bool C2WaitDc2(uint64_t now);
  bool C2PageRx(uint64_t now);
  bool C2WaitPostPage(uint64_t now);
  bool Step(uint64_t now);
  void Enter(DceState state, uint64_t now);

  // command lines (at_commands.cpp)
  bool TakeCommandLine(uint64_t now, std::string &line);
  void ExecuteLine(const std::string &line, uint64_t now);
  // 1: done (result to give), 0: started something that answers later, -1: ERROR
  int ExecuteBasic(char cmd, const std::string &arg, uint64_t now);
  int ExecuteExtended(const std::string &name, char op, const std::string &value, uint64_t now,
                      std::string &info);
  int ExecuteClass1(const std::string &name, char op, const std::string &value, uint64_t now,
                    std::string &info);
  int ExecuteClass2(const std::string &name, char op, const std::string &value, uint64_t now,
                    std::string &info);
  void Reset(bool factory);
  void ResetCall(uint64_t now);
  void Dial(const std::string &number, uint64_t now);
  void Answer(uint64_t now);
  void HangUp(uint64_t now, int code);
  bool ScenarioOnLine(const std::string &line, uint64_t now);
  void ApplyScenarioFaults(const ScenarioStep &step);

  // output
  void Result(const char *text, uint64_t now);
  void Info(const std::string &text, uint64_t now);
  void Raw(std::string bytes, uint64_t now, uint64_t delayMs = 0);
  void Paced(std::string bytes, int bps, uint64_t now);
  void DropPaced();
  std::string Report(const char *class2Name, const char *class20Name) const;

  // Class 1 helpers (class1.cpp)
  void QueueFrame(uint8_t fcf, std::string_view fif, bool final);
  void QueueCallerSession();
  void FrameFromDte(const std::string &frame, uint64_t now);
  void DeliverFrame(uint64_t now);
  void OnLineClass1(const LineEvent &e, uint64_t now);
  // Class 2 helpers (class2.cpp)
  void OnLineClass2(const LineEvent &e, uint64_t now);
  void C2ReportHangup(int code, uint64_t now);
  void C2PageDone(uint64_t now);
  int ReceivePageStatus() const;
  bool PageReportsAsked() const;

  bool ReadDteData(std::string &data, uint64_t now);
  void ForwardPageData(const std::string &data, bool ended, uint64_t now);
  std::string NextCarrierBytes(const Carrier &c, bool dropping, bool &cut);
  void CutLine(uint64_t now);
  void CapturePage(uint64_t now);
  void StartPageTx(uint64_t now);
  void OfferSession(uint64_t now);
  int PageRoomBps() const;
  bool AbortByDte(uint64_t now);
  void SendLine(LineEvent e, uint64_t now, int extraMs = 0);
  void Note(const std::string &text, uint64_t now);

  DceConfig config_;
  Line *line_;
  DceState state_ = dsCommand;
  uint64_t stateSince_ = 0;
  uint64_t lastDteMs_ = 0;
  std::string in_; // DTE bytes not yet taken
  std::deque<OutItem> out_;
  double paceTokens_ = 0; // paced bytes that may go now
  uint64_t paceAt_ = 0;
  std::string cmdLine_;
  size_t scenarioStep_ = 0;
  int commandLines_ = 0;
  uint64_t replyDelayMs_ = 0; // extra delay of the answer being built
  std::string scriptedReply_;

  // settings
  bool echo_ = true, verbose_ = true, quiet_ = false;
  int xLevel_ = 4;
  std::map<int, int> sreg_;
  FaxClass fclass_ = fxData;
  std::map<std::string, std::string> fparams_; // other +F settings, kept as given
  std::string localId_;
  T30Params localCaps_; // +FCC / +FDCC
  T30Params wanted_;    // +FIS / +FDIS
  int fpts_ = 1;        // receiving DTE's page status

  // the call
  bool offHook_ = false;
  bool ringing_ = false;
  uint64_t nextRing_ = 0;
  int rings_ = 0;
  bool caller_ = false;
  bool callUp_ = false;   // connected and not yet hung up
  bool lineDown_ = false; // the far end hung up or was lost
  int lineDownCode_ = 0;
  bool answered_ = false;   // far end's answer arrived (caller)
  bool gotParams_ = false;  // caller's parameters arrived (answerer)
  bool newSession_ = false; // Class 2: they came after EOM, the DTE hears them before the page
  int trainResult_ = -1;
  int postPage_ = -1;         // last post-page message from the far end
  int pageStatus_ = -1;       // answer to our last post-page message
  int lastPpm_ = -1;          // our last post-page message
  bool eopConfirmed_ = false; // we answered the far end's EOP with MCF or RTP
  T30Params remoteCaps_;
  T30Params session_;
  bool sessionV17_ = false;
  uint64_t deadline_ = 0;
  bool carrierLost_ = false; // drop-page cut the line: nothing more goes or comes

  // Class 1
  std::deque<std::string> rxFrames_; // frames waiting for +FRH
  std::deque<Carrier> rxCarriers_;
  std::string txFrame_; // frame being received from the DTE (un-doubled)
  DleReader dle_;
  int mod_ = 0;           // modulation of the current +FTM/+FRM
  bool dcsSent_ = false;  // the DTE's next +FTM is the training check
  std::string pendingId_; // TSI/CSI the DTE sent, for the next DIS/DCS
  int framesToDte_ = 0;
  uint64_t silenceUntil_ = 0;
  bool dteXoff_ = false;

  // page data
  std::string page_;     // page being sent or received (line order)
  std::string lastPage_; // the page last delivered to the DTE
  size_t delivered_ = 0;
  uint64_t dataStart_ = 0; // +FRM: when the carrier's CONNECT went (0: waiting for it)
  uint64_t txStart_ = 0;   // +FTM, +FDT: the DTE's first data byte (0: none yet)
  size_t dataTaken_ = 0;
  int pageNo_ = 0; // pages that went through this DCE
  bool pageFromDte_ = false;
  uint64_t plusStart_ = 0; // "+++" escape

  CallStats stats_;
};

} // namespace qvmodemsim
