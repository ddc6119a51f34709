// Carrying bytes between the fake device and the simulation as time advances.
#include "tools/qvmodemsim/fake_link.h"

#include "platform/tick_source.h"

namespace qvmodemsim {

FakeDeviceLink::FakeDeviceLink(serial::FakeDevice &device, Simulation &sim)
    : device_(device), sim_(sim) {
  // Each write by the program is queued under the lock, then Pump runs at once so the modem can
  // take the bytes and answer in the same call.
  device_.SetWriteObserver([this](const uint8_t *data, size_t len) {
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      pending_.append(reinterpret_cast<const char *>(data), len);
    }
    Pump();
  });
  // Every tick-source advance pumps as well, so delayed and paced output still comes out while the
  // program writes nothing.
  listener_ = platform::AddTimeListener([this] { Pump(); });
}

FakeDeviceLink::~FakeDeviceLink() {
  platform::RemoveTimeListener(listener_);
  device_.SetWriteObserver(nullptr);
}

void FakeDeviceLink::Pump() {
  std::string out;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    uint64_t now = platform::Ticks().NowMs();
    Dce &dce = sim_.A();
    size_t room = dce.InputRoom(now);
    if (room > 0 && !pending_.empty()) {
      // Only InputRoom bytes go to the modem: with 300 pending and room 100, 100 are fed and 200
      // wait in pending_ for a later pump.
      std::string take = pending_.substr(0, room);
      pending_.erase(0, take.size());
      dce.FromDte(take, now);
    }
    sim_.Pump(now);
    out = dce.TakeOutput(now);
  }
  if (!out.empty())
    device_.InjectInput(out);
}

} // namespace qvmodemsim
