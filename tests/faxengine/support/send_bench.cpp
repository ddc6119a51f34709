// Setting up a send session on the bench, running it, and the frames the
// sender wrote.
#include "tests/faxengine/support/send_bench.h"

#include <gtest/gtest.h>

#include "faxengine/fax_modem.h"
#include "faximage/qff_format.h"

namespace faxtest {

// Creates the sender record on the bench's port and opens its window; a nonzero result from
// NewFaxSender fails the test without stopping construction.
TSendBench::TSendBench() {
  EXPECT_EQ(faxengine::NewFaxSender(fax, "QV TEST", bench.port.get(), 0), 0);
  OpenWindow(
      *fax,
      [this](platform::UINT m, platform::WPARAM) -> platform::LRESULT {
        // Only qfwFaxNext is answered, and only while a fax is queued: it gets 1, while every
        // other notice, or qfwFaxNext on an empty queue, gets 0.
        if (m != faxengine::qfwFaxNext || queue.empty())
          return 0;
        TFaxEntry e = queue.front();
        queue.pop_front();
        // SetNextFax's result is kept for each fax handed out, in the order they went.
        nextReplies.push_back(faxengine::SetNextFax(*fax, e.phone, e.faxFile, e.coverFile));
        return 1;
      },
      [this] { return fax->State; });
  // The session is limited to a single dial attempt, with a RetryWait of 36.
  fax->Session->RetryWait = 36;
  fax->Session->MaxDialAttempts = 1;
}

TSendBench::~TSendBench() {
  Close(*fax);
  faxengine::FreeFaxSender(fax);
}

int TSendBench::Start(faxengine::TFaxClass faxClass, std::vector<TFaxEntry> faxes) {
  // The queue is replaced by the given faxes, not appended to.
  queue.assign(faxes.begin(), faxes.end());
  fax->Session->FaxClass = faxClass;
  return faxengine::StartFaxSession(*fax, faxengine::PrepareFaxSender, faxengine::FaxSenderProc);
}

int TSendBench::Run(faxengine::TFaxClass faxClass, std::vector<TFaxEntry> faxes) {
  // Start's own result is not checked; what Run returns is the finish code from Finish.
  Start(faxClass, std::move(faxes));
  return Finish();
}

// Scans everything written for frames that start with 0xFF followed by control byte 0x03 or 0x13,
// and copies each up to its DLE ETX with doubled DLEs made single.
std::vector<std::string> TSendBench::FramesWritten() {
  std::string all = Written();
  std::vector<std::string> frames;
  size_t at = 0;
  for (;;) {
    size_t start = all.find("\xFF", at);
    // An 0xFF as the last byte has no control byte after it, so the scan ends there.
    if (start == std::string::npos || start + 1 >= all.size())
      break;
    uint8_t control = uint8_t(all[start + 1]);
    // Any other byte after 0xFF is no frame start; the search goes on from the byte after the
    // 0xFF.
    if (control != 0x03 && control != 0x13) {
      at = start + 1;
      continue;
    }
    std::string frame;
    size_t i = start;
    bool ended = false;
    // i + 1 < size keeps all[i + 1] in range, so a lone DLE at the very end is never looked past.
    for (; i + 1 < all.size(); ++i) {
      if (all[i] == char(faxengine::DLE)) {
        if (all[i + 1] == char(faxengine::ETX)) {
          ended = true;
          break;
        }
        // A doubled DLE is skipped once and its second DLE copied: the bytes DLE DLE put one DLE
        // in the frame.
        if (all[i + 1] == char(faxengine::DLE))
          ++i;
      }
      frame += all[i];
    }
    // A frame with no closing DLE ETX is not returned, and nothing after it is looked at.
    if (!ended)
      break;
    // Frames of more than 40 bytes are left out, but the scan still goes on past them.
    if (frame.size() <= 40)
      frames.push_back(frame);
    // i is at the DLE of DLE ETX, so i + 2 is the first byte after the frame.
    at = i + 2;
  }
  return frames;
}

void CancelSession(faxengine::TFaxSenderData &fax) {
  serial::TQfxBaseDispatcher &d = *fax.Session->Dispatcher;
  // As in CancelReceive: the gate is held over the cancel, and the port handle goes in the high 16
  // bits.
  serial::TQfxBaseDispatcher::TGateHold hold(d);
  faxengine::FaxSenderProc(faxengine::qfwFaxCancel, 0, d.PortHandle << 16);
}

} // namespace faxtest
