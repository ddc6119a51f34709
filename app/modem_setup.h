// The modem set-up helpers' work without their windows: the port probe, the
// fax class answer and the init string builder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace serial {
class TQfxCustomComPort;
class TQfxComPort;
} // namespace serial

namespace app {

// Number of serial ports the probe tries (COM1 .. COM6).
inline constexpr int kProbePorts = 6;

struct TPortProbeResult {
  int FoundPort = -1;        // first port where a modem answered, or -1
  bool SomePortBusy = false; // some port was held by another program
};

// The device behind COM port n as the user set it up: where its COMn link in
// the port folder points (even when nothing is there), else /dev/ttyS{n-1}.
std::string PortDevice(int comNumber);

// The probe's progress: Testing before port n is tried (its label shows
// "Com n: TESTING" and messages run), Tried with the port's result text
// ("Com n (device): " and what was found).
struct TPortProbeEvents {
  std::function<void(int n)> Testing;
  std::function<void(int n, const std::string &text)> Tried;
};

// Tries COM1 to COM6 on the lent port (its number is changed and it is closed
// after each try). Nothing escapes: a failure outside one port's try ends
// the run with the ports tried so far.
TPortProbeResult ProbeComPorts(serial::TQfxCustomComPort &port, const TPortProbeEvents &events);

// The probe's closing text.
std::string PortProbeConclusion(const TPortProbeResult &result);

// The fax class query of a fax component: the class set's bits 4 (Class 1),
// 8 (Class 2) and 16 (Class 2.0). An exception counts as no answer.
using TFaxClassQuery = std::function<std::uint8_t()>;

struct TFaxClassSupport {
  bool Class1 = false;
  bool Class2 = false;
  bool Class20 = false;
};

// Runs the query; "OK" when it named some class, else the text for the user.
std::string QueryFaxClassSupport(const TFaxClassQuery &query, int comNumber,
                                 TFaxClassSupport &support);

// The class to recommend, first supported of Class 1, 2, 2.0: 0, 1, 2, or -1
// when none; name gets "Class 1", "Class 2", "Class 2.0" or "".
int RecommendFaxClass(const TFaxClassSupport &support, std::string &name);

// The S7 wait (seconds) an init string sets, or -1 when it sets none that
// can be read.
int InitStringS7Wait(const std::string &init);
// True when the init string already asks for the long wait for the answer.
bool InitStringHasLongWait(const std::string &init);
// The init string helper's modem type (0 .. 5) for an existing string.
int InitStringModemType(const std::string &init);
// The new init string for a modem type. With the wait option shown the wait
// is 120 s when longWait, else 90 s for any type but the plain Hayes one.
std::string BuildInitString(int modemType, bool showS7Option, bool longWait);

// Sets up a port component as the set-up dialogs lend it: port 1, 8 KB
// buffers, opened by hand, RTS/CTS flow control, trace and log files.
void ConfigureSetupPort(serial::TQfxComPort &port);

// The SM56 check box acts at once, so the set-up dialogs' own probes use it;
// ForgetSM56Choice puts the switch back to the saved setting.
void ApplySM56Choice(bool on);
void ForgetSM56Choice();

} // namespace app
