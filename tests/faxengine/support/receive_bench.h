// A receive session on the engine bench: a receiver record on the bench's
// port, a component window that accepts (or refuses) calls, names the files
// and records every notice, and optionally the modem simulator in process as
// the modem with a far end that calls and sends.
#pragma once

#include <string>
#include <vector>

#include "faxengine/fax_receiver.h"
#include "faxengine/fax_receiver_states.h"
#include "tests/faxengine/support/session_bench.h"

namespace faxtest {

class TReceiveBench : public TSessionBench {
public:
  TReceiveBench();
  ~TReceiveBench();

  int Start(faxengine::TFaxClass faxClass);

  faxengine::TFaxReceiverData *rec = nullptr;
  std::vector<std::string> files; // names handed out, in order
  bool accept = true;
  int accepts = 0; // accept questions asked
  std::string dir;
};

// Cancels the session from the UI thread, as the component does.
void CancelReceive(faxengine::TFaxReceiverData &rec);

} // namespace faxtest
