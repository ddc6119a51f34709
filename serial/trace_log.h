// A port's byte trace and dispatch log: two rings held in memory while a port
// is open and written out as text files on request.
//
// The dispatcher owns one TTraceLog and shares its DataSection with it, so the
// rings change under the same lock as its triggers and handlers. Every
// operation takes that lock; the dumps hold it for their whole run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

// Log entry types; the name of each is error text 15001 + type.
enum TDispatchLogType : std::uint8_t {
  dltNoEvent = 0,
  dltDispatch = 1, // device read or write
  dltTrigger = 2,  // a trigger fired
  dltError = 3,
  dltThread = 4,
  dltTrigAllc = 5, // trigger allocated
  dltTrigDisp = 6, // trigger disposed
  dltTrgHdAlc = 7, // handler added
  dltTrgHdDsp = 8, // handler removed
  dltTrDatChg = 9, // trigger armed or threshold set
  dltTelnet = 10,
  dltFax = 11, // fax state machine step
  dltXModem = 12,
  dltYModem = 13,
  dltZModem = 14,
  dltKermit = 15,
  dltAscii = 16,
  dltBPlus = 17,
  dltPacket = 18,
  dltUser = 19, // a text line from the application
};

// Log entry subtypes; the name of each is error text 15100 + subtype (0 has none).
enum TDispatchLogSubtype : std::uint8_t {
  dlsNone = 0,
  dlsReadCom = 1,
  dlsWriteCom = 2,
  dlsLineStatus = 3,
  dlsModemStatus = 4,
  dlsAvail = 5,  // data-available trigger fired
  dlsTimer = 6,  // timer trigger fired or disposed
  dlsData = 7,   // data trigger disposed
  dlsStatus = 8, // status trigger fired
  dlsStart = 9,
  dlsExit = 10,
  dlsSleep = 11,
  dlsWake = 12,
  dlsDataTrigger = 13,
  dlsTimerTrigger = 14,  // timer allocated or armed
  dlsStatusTrigger = 15, // status allocated, disposed or armed
  dlsAvailTrigger = 16,  // threshold set
  dlsWindow = 17,        // window handler added or removed
  dlsProcedure = 18,     // procedure handler added or removed
  dlsMethod = 19,
  dlsFaxSender = 30,   // + sender state (type dltFax)
  dlsFaxReceiver = 79, // + receiver state (type dltFax)
};

// Trace entry kinds.
inline constexpr char tkTransmit = 'T';
inline constexpr char tkReceive = 'R';

inline constexpr std::uint32_t kMaxTraceEntries = 4000000;
inline constexpr std::uint32_t kMaxLogSize = 16000000;

// Header of a log entry; ExtraLength bytes follow it in the ring.
struct TDispatchLogEntry {
  std::uint8_t Type;
  std::uint8_t Subtype;
  std::uint32_t Time; // milliseconds since LogStart
  std::uint32_t Data;
  std::uint32_t ExtraLength;
};

struct TTraceEntry {
  char Kind; // tkTransmit, tkReceive
  std::uint8_t Byte;
};

class TTraceLog {
public:
  // dataSection is the owner's lock; it must outlive this object. Entry times
  // come from the tick source's milliseconds.
  explicit TTraceLog(std::recursive_mutex &dataSection);

  TTraceLog(const TTraceLog &) = delete;
  TTraceLog &operator=(const TTraceLog &) = delete;

  // At port open: both off with their buffers freed; the log clock restarts.
  void Reset();

  // Trace. AddTraceEntry records whenever a buffer exists; callers test
  // TracingOn first.
  int InitTracing(std::uint32_t maxEntries); // 0, ecBadArgument (0 or above 4000000), ecOutOfMemory
  int ClearTracing();
  void AbortTracing();
  void ResumeTracing();
  void PauseTracing();
  void AddTraceEntry(char kind, std::uint8_t byte);
  int DumpTracing(const std::string &fileName, bool inHex);
  int AppendTracing(const std::string &fileName, bool inHex);

  // Dispatch log. AddLogEntry records whenever a buffer exists; callers test
  // LogActive first.
  int InitLogging(std::uint32_t size); // 0, ecBadArgument (above 16000000), ecOutOfMemory
  void ClearLogging();
  void AbortLogging();
  void ResumeLogging();
  void PauseLogging();
  void AddLogEntry(std::uint8_t type, std::uint8_t subtype, std::uint32_t data, const void *extra,
                   std::uint32_t extraLength);
  void AddUserText(std::string_view s); // only while LogActive
  int DumpLogging(const std::string &fileName, bool inHex);
  int AppendLogging(const std::string &fileName, bool inHex);

  // The dumps write every entry, oldest first, then end the recording. Relative
  // names lie in the program folder. Nothing recorded: no file, 0. They return
  // 0 or minus the I/O error code; a log whose file cannot be opened stays,
  // paused, for another try.

  std::recursive_mutex &DataSection() const { return dataSection_; }

  // The fields below change only under DataSection. The two flags may be read
  // without it (the fax engine tests LogActive on every step); the rest are
  // read under it.
  std::atomic<bool> TracingOn{false};
  std::unique_ptr<TTraceEntry[]> TraceBuffer; // null: no trace
  std::uint32_t TracePos = 0;                 // next entry to write
  std::uint32_t TraceMax = 0;
  bool TraceWrapped = false;

  std::atomic<bool> LogActive{false};
  std::unique_ptr<std::uint8_t[]> LogBuffer; // null: no log
  std::uint32_t LogHead = 0;                 // next byte to write
  std::uint32_t LogTail = 0;                 // first byte of the oldest entry
  std::uint32_t LogFree = 0;
  std::uint32_t LogSize = 0;
  // Extra bytes of the entry last read back; grown to the largest extra stored.
  std::vector<std::uint8_t> LogScratch;
  std::uint32_t LogStart = 0; // tick-source milliseconds, low 32 bits

private:
  int WriteTrace(const std::string &fileName, bool inHex, bool append);
  int WriteLog(const std::string &fileName, bool inHex, bool append);
  void PutLog(const void *data, std::uint32_t len);
  void GetLog(void *data, std::uint32_t len);
  bool ReadOldestLogEntry(TDispatchLogEntry &entry);

  std::recursive_mutex &dataSection_;
};

} // namespace serial
