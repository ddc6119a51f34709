// Setting up a receive session on the bench and starting it for a fax class.
#include "tests/faxengine/support/receive_bench.h"

#include <gtest/gtest.h>

#include "tests/common/test_dirs.h"

namespace faxtest {

// Creates the receiver record on the bench's port and opens its component window; a nonzero result
// from NewFaxReceiver fails the test, but construction goes on.
TReceiveBench::TReceiveBench() {
  dir = qvtest::ScratchDir();
  EXPECT_EQ(faxengine::NewFaxReceiver(rec, "QV RECEIVER", bench.port.get(), 0), 0);
  OpenWindow(
      *rec,
      [this](platform::UINT m, platform::WPARAM) -> platform::LRESULT {
        // Each accept question is counted before it is answered 1 or 0 from accept, so a test that
        // refuses calls can still see how many were asked.
        if (m == faxengine::qfwFaxAccept) {
          ++accepts;
          return accept ? 1 : 0;
        }
        if (m == faxengine::qfwFaxName) {
          // files.size() + 1 numbers the names from 1: the first request gets dir + "recv1.qff",
          // the second "recv2.qff", and each name is kept in files before the record is given it.
          std::string name = dir + "recv" + std::to_string(files.size() + 1) + ".qff";
          files.push_back(name);
          faxengine::SetFaxFileName(*rec, name);
        }
        return 0;
      },
      [this] { return rec->State; });
}

TReceiveBench::~TReceiveBench() {
  // Close runs first, so the triggers are stopped and the port's slot is cleared before the record
  // is freed.
  Close(*rec);
  faxengine::FreeFaxReceiver(rec);
}

int TReceiveBench::Start(faxengine::TFaxClass faxClass) {
  rec->Session->FaxClass = faxClass;
  return faxengine::StartFaxSession(*rec, faxengine::PrepareFaxReceiver,
                                    faxengine::FaxReceiverProc);
}

void CancelReceive(faxengine::TFaxReceiverData &rec) {
  serial::TQfxBaseDispatcher &d = *rec.Session->Dispatcher;
  // The gate is held across the call so no dispatcher pass runs while the cancel is handled; the
  // port handle goes in the high 16 bits of the last argument.
  serial::TQfxBaseDispatcher::TGateHold hold(d);
  faxengine::FaxReceiverProc(faxengine::qfwFaxCancel, 0, d.PortHandle << 16);
}

} // namespace faxtest
