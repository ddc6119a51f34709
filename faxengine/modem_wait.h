// Helpers of the command layer shared with the Class 1 framing: the port of a
// record and blocking reads of the modem's answers on the caller's thread.
#pragma once

#include <string>

#include "faxengine/fax_modem.h"

namespace faxengine {

// The session's port; null before one is set.
inline serial::TQfxBaseDispatcher *PortOf(TFaxEngineData &fax) {
  return fax.Session ? fax.Session->Dispatcher : nullptr;
}

// Reads one answer line until the modem record's ReplyTimer expires: a CR
// ends a line that is not empty, other control bytes are dropped, the last 129
// characters are kept. Pumps the thread's messages while it waits. True when a
// line came.
bool ReadAnswerLine(TFaxEngineData &fax, std::string &line);

// Sets the dispatcher's busy mark and puts the old one back at the end of the scope.
class TBusyScope {
public:
  explicit TBusyScope(serial::TQfxBaseDispatcher &d);
  ~TBusyScope();
  TBusyScope(const TBusyScope &) = delete;
  TBusyScope &operator=(const TBusyScope &) = delete;

private:
  serial::TQfxBaseDispatcher &d_;
  bool old_ = false;
};

} // namespace faxengine
