// A send session on the engine bench: a sender record on the bench's port, a
// component window that hands out faxes and records every notice, and
// optionally the modem simulator in process as the modem and far end.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "faxengine/fax_sender_states.h"
#include "tests/faxengine/support/qff_bytes.h"
#include "tests/faxengine/support/session_bench.h"

namespace faxtest {

// One fax the component hands out on qfwFaxNext.
struct TFaxEntry {
  std::string phone;
  std::string faxFile;
  std::string coverFile;
};

class TSendBench : public TSessionBench {
public:
  TSendBench();
  ~TSendBench();

  // Starts the session and pumps until qfwFaxFinish (bounded); the finish code.
  int Run(faxengine::TFaxClass faxClass, std::vector<TFaxEntry> faxes);
  // Starts the session and returns at once (Finish waits for its end).
  int Start(faxengine::TFaxClass faxClass, std::vector<TFaxEntry> faxes);
  // The frames the DTE wrote (bytes from 0xFF to DLE ETX), un-doubled.
  std::vector<std::string> FramesWritten();

  faxengine::TFaxSenderData *fax = nullptr;
  std::deque<TFaxEntry> queue;
  std::vector<int> nextReplies; // SetNextFax results
};

// Cancels the session from the UI thread, as the component does.
void CancelSession(faxengine::TFaxSenderData &fax);

} // namespace faxtest
