// Blocking reads of the modem's answers on the caller's thread, shared by the
// command layer and the Class 1 speed query.
#pragma once

#include <string>

#include "faxengine/fax_modem.h"

namespace faxengine {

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
