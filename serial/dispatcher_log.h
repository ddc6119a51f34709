#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace serial {

// What the dispatcher records into its trace and dispatch log. Held under the
// dispatcher's DataSection.
class TDispatchRecorder {
public:
  struct TEntry {
    uint8_t Type = 0;
    uint8_t Subtype = 0;
    int32_t Data = 0;
    std::vector<uint8_t> Extra;
  };

  bool LogActive = false;
  bool TracingOn = false;

  void AddLogEntry(uint8_t type, uint8_t subtype, int32_t data, const void *extra,
                   uint32_t extraLength) {
    TEntry e{type, subtype, data, {}};
    if (extraLength > 0) {
      auto *p = static_cast<const uint8_t *>(extra);
      e.Extra.assign(p, p + extraLength);
    }
    Entries.push_back(std::move(e));
  }
  void AddTraceEntry(char kind, uint8_t byte) { Trace.push_back({kind, static_cast<char>(byte)}); }

  std::vector<TEntry> Entries;
  std::vector<std::string> Trace;
};

} // namespace serial
