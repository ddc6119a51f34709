// The telephone line between a simulated modem and its far end: T.30 phases
// as events (call, answer with capabilities, session parameters, training
// result, page data, post-page message and answer, hang-up), each arriving a
// line delay after it was sent.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "tools/qvmodemsim/t30.h"

namespace qvmodemsim {

enum class LineKind {
  lkCall,        // the caller dialled: ring
  lkAnswer,      // the called station answered: its ID (CSI) and capabilities (DIS)
  lkParams,      // the caller's ID (TSI) and session choice (DCS), training follows
  lkTrainResult, // code 1: CFR, 0: FTT
  lkPageData,    // page bytes in line bit order
  lkPageEnd,     // the page carrier dropped
  lkPostPage,    // code 0 MPS, 1 EOM, 2 EOP
  lkPageStatus,  // code 1 MCF, 2 RTN, 3 RTP, 4 PIN, 5 PIP
  lkHangup,      // DCN or the line dropped; code 0 normal
};

const char *LineKindName(LineKind kind);

struct LineEvent {
  LineEvent() = default;
  LineEvent(LineKind k, int c = 0, std::string i = {}, T30Params p = {}, bool v = false,
            std::string d = {})
      : kind(k), code(c), id(std::move(i)), params(p), v17(v), data(std::move(d)) {}

  LineKind kind = LineKind::lkHangup;
  int code = 0;
  std::string id;
  T30Params params;
  bool v17 = false;
  std::string data;
};

// One end of the line: a modem or the scripted far end.
class LineParty {
public:
  virtual ~LineParty() = default;
  virtual void OnLine(const LineEvent &event, uint64_t nowMs) = 0;
};

class Line {
public:
  explicit Line(int delayMs = 60) : delayMs_(delayMs) {}
  void Join(LineParty *a, LineParty *b) { a_ = a, b_ = b; }
  // Sends to the other party; it arrives after the line delay plus extraMs.
  void Send(const LineParty *from, LineEvent event, uint64_t nowMs, int extraMs = 0);
  // Hands every event due by nowMs to its party; true when any was handed.
  bool Deliver(uint64_t nowMs);
  // Earliest time an event falls due (UINT64_MAX: none).
  uint64_t NextDue() const;
  int DelayMs() const { return delayMs_; }

private:
  struct Pending {
    uint64_t due;
    LineParty *to;
    LineEvent event;
  };
  int delayMs_;
  LineParty *a_ = nullptr, *b_ = nullptr;
  std::deque<Pending> queue_;
};

} // namespace qvmodemsim
