// The backend's end of the printer-driver link: offers one rendered fax on a
// socket of its own to the job's user's controller, every wait bounded.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

#include "printlink/driver_link.h"

namespace printlink {

enum TOfferResult {
  orTaken,        // the controller took the document
  orRefused,      // the controller cannot take it (Reason says why)
  orNoController, // no process of the job's user connected in time
  orNoAnswer,     // her controller connected but did not answer in time
  orNoLink,       // no socket could be set up (Reason says why)
};

struct TOfferOutcome {
  TOfferResult Result = orNoLink;
  std::string Reason; // the controller's text (orRefused) or the set-up fault (orNoLink)
};

struct TOffer {
  std::string Folder;  // the link folder
  uid_t User = 0;      // the job's user: the only peer the document goes to
  std::string DocName; // the document's name, sent with it
  std::string Options; // how to render it (fdeDocOptions)
  int Document = -1;   // a read-only descriptor of the printed document
  int ConnectWaitMs = kConnectWaitMs;
  int AnswerWaitMs = kAnswerWaitMs;
  // The socket path that exists from now on ("" once it is gone again), for
  // a signal handler that must remove it.
  std::function<void(const std::string &path)> OnSocket;
};

// Listens on Folder/LinkSocketName() until a process of User connects (peers
// of other users are closed unread), removes the name, sends the document and
// its options and waits for the answer.
TOfferOutcome OfferDocument(const TOffer &offer);

} // namespace printlink
