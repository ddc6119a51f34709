// Our engines in this process on pseudo-terminal modems, in real time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faxengine/fax_receiver.h"
#include "faxengine/fax_receiver_states.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "serial/dispatcher.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/fax_pages.h"

namespace faxtest {

// An engine of ours on a real port of the test's port folder, with a
// component window that records the errors and the finish; the rest of the
// notices go to Notice.
class TLiveEngine {
public:
  explicit TLiveEngine(int com) {
    // Once per process: it forgets the ports already open.
    static const bool initialised = (serial::InitDispatchers(), true);
    (void)initialised;
    port_ = std::make_unique<serial::TQfxWin32Dispatcher>(nullptr);
    opened_ = port_->Open(("COM" + std::to_string(com)).c_str(), 19200, 0, 8, 1, 8192, 8192, true,
                          true) == 0;
    port_->Log.InitLogging(4 << 20);
    window_ = platform::CreateMessageTarget(
        [this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM) {
          if (m == faxengine::qfwFaxError) {
            errors.push_back(int32_t(w));
          } else if (m == faxengine::qfwFaxFinish) {
            finished = true;
            finish = int16_t(w & 0xFFFF);
          }
          return Notice(m, w);
        });
  }
  virtual ~TLiveEngine() {
    port_->Close();
    platform::DestroyMessageTarget(window_);
  }
  TLiveEngine(const TLiveEngine &) = delete;
  TLiveEngine &operator=(const TLiveEngine &) = delete;

  bool Opened() const { return opened_; }
  bool WaitUntil(const std::function<bool()> &done, uint64_t ms) {
    return platform::WaitAndPump(done, platform::Ticks().NowMs() + ms) == platform::wrDone;
  }
  // The dispatch log and the bridge's bytes, for a failure's message.
  std::string Logs() {
    std::string path = qvtest::ScratchDir() + "dispatch" + std::to_string(window_) + ".log";
    port_->Log.DumpLogging(path, false);
    return Tail(path, 120) + "\n" + Tail(qvtest::ScratchDir() + "bridge.log", 120);
  }

  std::vector<int32_t> errors;
  bool finished = false;
  int finish = 1;

protected:
  virtual platform::LRESULT Notice(platform::UINT, platform::WPARAM) { return 0; }
  // The engine's record goes before the port: the session's triggers first.
  template <class TRecord> void Release(TRecord *&record, void (*freeRecord)(TRecord *&)) {
    {
      // No pass runs meanwhile, and none finds the record afterwards.
      serial::TQfxBaseDispatcher::TGateHold hold(*port_);
      if (record->Session->ProcRegistered)
        faxengine::StopFaxTriggers(*record);
      port_->SetSlotData(nullptr, faxengine::kEngineSlot);
    }
    freeRecord(record);
  }

  std::unique_ptr<serial::TQfxWin32Dispatcher> port_;
  platform::HWND window_ = 0;
  bool opened_ = false;
};

// Our receiver in this process on the bridge's modem; its window accepts,
// names the file and records the log codes.
class TReceiver : public TLiveEngine {
public:
  explicit TReceiver(int com) : TLiveEngine(com) {
    faxengine::NewFaxReceiver(rec, "QV RECEIVER", port_.get(), window_);
  }
  ~TReceiver() override { Release(rec, faxengine::FreeFaxReceiver); }
  void Start(uint16_t bps) {
    rec->Session->FaxClass = faxengine::fcClass1;
    rec->Modem->DesiredBPS = bps;
    faxengine::StartFaxSession(*rec, faxengine::PrepareFaxReceiver, faxengine::FaxReceiverProc);
  }
  void Cancel() {
    serial::TQfxBaseDispatcher::TGateHold hold(*port_);
    faxengine::FaxReceiverProc(faxengine::qfwFaxCancel, 0, port_->PortHandle << 16);
  }
  // The state at the engine's last notice, read in the window while the engine
  // waits for its answer: the engine writes it on the dispatcher thread.
  uint8_t State() const { return state_; }

  faxengine::TFaxReceiverData *rec = nullptr;
  std::vector<int32_t> logs;
  std::string file;
  int names = 0;

private:
  uint8_t state_ = 0;

protected:
  platform::LRESULT Notice(platform::UINT m, platform::WPARAM w) override {
    state_ = rec->State;
    if (m == faxengine::qfwFaxAccept)
      return 1;
    if (m == faxengine::qfwFaxName) {
      file = qvtest::ScratchDir() + "received" + std::to_string(++names) + ".qff";
      faxengine::SetFaxFileName(*rec, file);
    } else if (m == faxengine::qfwFaxLog) {
      logs.push_back(int32_t(w));
    }
    return 0;
  }
};

} // namespace faxtest
