// A port's trace and dispatch log as properties: starting, resizing, pausing,
// dumping and appending either recording through one shared path.
#include <algorithm>

#include "runtime/errors.h"
#include "serial/com_port.h"

namespace serial {

// The trace and the dispatch log follow one state table; this names the
// values and recorder operations of each.
struct TQfxCustomComPort::TRecording {
  // Pointers to members let a single SetRecording drive either the trace fields or the log fields.
  TTraceLogState TQfxCustomComPort::*state;
  uint32_t TQfxCustomComPort::*size;
  std::string TQfxCustomComPort::*name;
  bool TQfxCustomComPort::*hex;
  // Upper bound for the size; SetTraceSize, SetLogSize and the Start calls clamp to it.
  uint32_t maxSize;
  int (*init)(TTraceLog &, uint32_t);
  void (*clear)(TTraceLog &);
  void (*abort)(TTraceLog &);
  void (*resume)(TTraceLog &);
  void (*pause)(TTraceLog &);
  // With append set the recording is added to the file, otherwise it is dumped to it.
  int (*write)(TTraceLog &, const std::string &, bool inHex, bool append);
};

// Built once on first use; LogRecording has the same shape for the log.
const TQfxCustomComPort::TRecording &TQfxCustomComPort::TraceRecording() {
  static const TRecording r{
      &TQfxCustomComPort::tracing_,
      &TQfxCustomComPort::traceSize_,
      &TQfxCustomComPort::traceName_,
      &TQfxCustomComPort::traceHex_,
      kMaxTraceEntries,
      [](TTraceLog &l, uint32_t n) { return l.InitTracing(n); },
      [](TTraceLog &l) { l.ClearTracing(); },
      [](TTraceLog &l) { l.AbortTracing(); },
      [](TTraceLog &l) { l.ResumeTracing(); },
      [](TTraceLog &l) { l.PauseTracing(); },
      [](TTraceLog &l, const std::string &f, bool hex, bool append) {
        return append ? l.AppendTracing(f, hex) : l.DumpTracing(f, hex);
      },
  };
  return r;
}

const TQfxCustomComPort::TRecording &TQfxCustomComPort::LogRecording() {
  static const TRecording r{
      &TQfxCustomComPort::logging_,
      &TQfxCustomComPort::logSize_,
      &TQfxCustomComPort::logName_,
      &TQfxCustomComPort::logHex_,
      kMaxLogSize,
      [](TTraceLog &l, uint32_t n) { return l.InitLogging(n); },
      [](TTraceLog &l) { l.ClearLogging(); },
      [](TTraceLog &l) { l.AbortLogging(); },
      [](TTraceLog &l) { l.ResumeLogging(); },
      [](TTraceLog &l) { l.PauseLogging(); },
      [](TTraceLog &l, const std::string &f, bool hex, bool append) {
        return append ? l.AppendLogging(f, hex) : l.DumpLogging(f, hex);
      },
  };
  return r;
}

// While the port is not open only on or off is stored: a request to dump, clear or pause stores
// tlOff. ForceUpdate repeats an unchanged value so that OpenPort can push it.
void TQfxCustomComPort::SetRecording(const TRecording &r, TTraceLogState Value) {
  TTraceLogState &state = this->*r.state;
  if (Value == state && !ForceUpdate)
    return;
  if (portState_ != cpsOpen) {
    state = Value == tlOn ? tlOn : tlOff;
    return;
  }
  TTraceLog &log = Recorder();
  // A paused recording still counts as recording, so it can be dumped, cleared or ended.
  bool recording = state == tlOn || state == tlPause;
  switch (Value) {
  case tlOff:
    if (recording)
      r.abort(log);
    state = tlOff;
    break;
  case tlOn:
    if (state == tlPause) {
      r.resume(log);
    } else {
      // Starting again empties what was recorded.
      Check(r.init(log, this->*r.size));
    }
    state = tlOn;
    break;
  case tlDump:
  case tlAppend:
    // The state becomes tlOff before the write, so it stays off even when Check raises the write's
    // error. With nothing recorded, nothing is written.
    if (recording) {
      r.resume(log);
      state = tlOff;
      Check(r.write(log, this->*r.name, this->*r.hex, Value == tlAppend));
    }
    break;
  case tlClear:
    // Clearing empties the recording but keeps its state.
    if (recording)
      r.clear(log);
    break;
  case tlPause:
    // Pausing works only from tlOn; any other state is left as it is.
    if (state == tlOn) {
      r.pause(log);
      state = tlPause;
    }
    break;
  }
}

void TQfxCustomComPort::ResizeRecording(const TRecording &r) {
  // The state is copied first, because SetRecording(tlOff) overwrites it.
  TTraceLogState state = this->*r.state;
  if (portState_ != cpsOpen || (state != tlOn && state != tlPause))
    return;
  // A running recording restarts with the new size; a paused one ends.
  SetRecording(r, tlOff);
  SetRecording(r, state);
}

void TQfxCustomComPort::SetTracing(TTraceLogState Value) { SetRecording(TraceRecording(), Value); }

void TQfxCustomComPort::SetLogging(TTraceLogState Value) { SetRecording(LogRecording(), Value); }

void TQfxCustomComPort::SetTraceSize(uint32_t Value) {
  // A value above kMaxTraceEntries is cut to it; a running trace restarts with the new size.
  traceSize_ = std::min(Value, kMaxTraceEntries);
  ResizeRecording(TraceRecording());
}

void TQfxCustomComPort::SetLogSize(uint32_t Value) {
  logSize_ = std::min(Value, kMaxLogSize);
  ResizeRecording(LogRecording());
}

void TQfxCustomComPort::DumpRecording(const TRecording &r, const std::string &fileName, bool inHex,
                                      bool append) {
  // Unlike the tlDump state, this writes whatever the state is and turns recording off, as long as
  // a dispatcher exists and the port is not closing.
  if (Closing() || !dispatcher_)
    return;
  this->*r.state = tlOff;
  Check(r.write(Recorder(), fileName, inHex, append));
}

// NewSize 0 keeps the current size. When tracing is already on, SetTracing returns early, so a new
// size takes effect only at the next start.
void TQfxCustomComPort::StartTrace(uint32_t NewSize) {
  if (Closing())
    return;
  if (NewSize != 0)
    traceSize_ = std::min(NewSize, kMaxTraceEntries);
  SetTracing(tlOn);
}

void TQfxCustomComPort::DumpTrace(const std::string &FileName, bool InHex) {
  DumpRecording(TraceRecording(), FileName, InHex, false);
}

void TQfxCustomComPort::AppendTrace(const std::string &FileName, bool InHex) {
  DumpRecording(TraceRecording(), FileName, InHex, true);
}

// This and the other trace calls below do nothing while the port is closing.
void TQfxCustomComPort::ClearTrace() {
  if (!Closing())
    SetTracing(tlClear);
}

void TQfxCustomComPort::StopTrace() {
  if (!Closing())
    SetTracing(tlOff);
}

void TQfxCustomComPort::ResumeTrace() {
  if (!Closing())
    SetTracing(tlOn);
}

void TQfxCustomComPort::PauseTrace() {
  if (!Closing())
    SetTracing(tlPause);
}

// Same rules as StartTrace, applied to the dispatch log and kMaxLogSize.
void TQfxCustomComPort::StartLog(uint32_t NewSize) {
  if (Closing())
    return;
  if (NewSize != 0)
    logSize_ = std::min(NewSize, kMaxLogSize);
  SetLogging(tlOn);
}

void TQfxCustomComPort::DumpLog(const std::string &FileName, bool InHex) {
  DumpRecording(LogRecording(), FileName, InHex, false);
}

void TQfxCustomComPort::AppendLog(const std::string &FileName, bool InHex) {
  DumpRecording(LogRecording(), FileName, InHex, true);
}

void TQfxCustomComPort::ClearLog() {
  if (!Closing())
    SetLogging(tlClear);
}

void TQfxCustomComPort::StopLog() {
  if (!Closing())
    SetLogging(tlOff);
}

void TQfxCustomComPort::ResumeLog() {
  if (!Closing())
    SetLogging(tlOn);
}

void TQfxCustomComPort::PauseLog() {
  if (!Closing())
    SetLogging(tlPause);
}

} // namespace serial
