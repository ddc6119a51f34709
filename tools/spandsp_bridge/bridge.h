// The SpanDSP bridge as a library, so fax tests and benchmarks run it in
// process: its options, its result, and the bridge that starts, runs and stops.
#pragma once

#include <memory>
#include <string>

// A Class 1 fax modem on a pseudo-terminal, made of SpanDSP's T.31 soft modem,
// with a SpanDSP fax machine as the far end of the line (or a second modem on a
// second pseudo-terminal, back to back). The audio runs in real time.
namespace spandspbridge {

struct Options {
  std::string link;                     // path linked to the modem's pty (the DTE opens it)
  std::string link2;                    // --b2b: second modem's link instead of the far end
  std::string rxTiff = "bridge-rx.tif"; // far end answers and receives here
  std::string txTiff;                   // set: far end rings and sends this file
  std::string stationId = "QV BRIDGE";
  int modems = 0x07;  // T30_SUPPORT_V27TER | V29 | V17
  double speed = 1.0; // audio pace relative to real time
  int delayMs = 100;  // one-way line delay
  int timeLimitS = 300;
  int ringIntervalS = 5;
  std::string byteLog; // DTE bytes both ways, empty: none
  int spoilTcf = 0;    // the first N training checks the DTE sends after a DCS arrive spoilt
  bool noFine = false; // the far end offers standard resolution only
  int busy = 0;        // the first N calls dialled get BUSY
  // The line goes dead 1 s into page N: of the far end's fax when it sends,
  // of our DTE's when the far end receives (silent both ways to the end), or
  // in --b2b of the first call whose sending DTE gets that far (silent both
  // ways until a modem goes on hook).
  int dropInPage = 0;
  int calls = 1; // --b2b: the run ends when this many connected calls ended; 0: never
  // Training checks a DTE sends (a DCS, then "AT+FTM="): every one goes on the
  // line behind this much of idle bytes (0xFF) at its rate, as from a sender
  // that starts its zeros late; the first tcfScatter ones with an error byte in
  // every 100, as on a bad line.
  int tcfLeadMs = 0;
  int tcfScatter = 0;
  bool help = false; // -h or --help: the usage is wanted, nothing runs
};

struct Result {
  bool b2b = false;
  bool connected = false; // a call got through
  bool phaseE = false;    // the far end finished its session
  int completion = -1;    // its T.30 completion code
  std::string completionText;
  int pages = 0;
  int bitRate = 0;
  int badRows = 0;
  std::string remoteId;
  int spoiltTcf = 0;     // training checks spoilt
  int dials = 0;         // calls dialled in the run
  int busy = 0;          // of them answered BUSY (--busy)
  int droppedInPage = 0; // the page the line went dead in
  int leadTcf = 0;       // training checks sent behind idle bytes (--tcf-lead)
  int scatteredTcf = 0;  // training checks with scattered errors (--tcf-scatter)
  // --b2b: connected calls that ended, and the pages the DTEs sent: bytes
  // after the CONNECT (DLE pairs undoubled) up to DLE ETX, seconds from the
  // CONNECT to the OK after it, and the modems' rate for them.
  int calls = 0;
  int callsWanted = 1;
  long long pageBytes = 0;
  double pageSeconds = 0;
  double pageLineSeconds = 0; // the same bytes at the rates the DTE asked for
  int PageBps() const;
  bool timedOut = false;
  bool stopped = false;

  int ExitCode() const;
  std::string Summary() const; // one line
  std::string TcfShapeSummary() const;
};

// Fills options from the command line; false with a message on bad input.
// -h or --help anywhere: true with options.help set.
bool ParseOptions(int argc, char **argv, Options &options, std::string &error);
std::string Usage();

class Bridge {
public:
  explicit Bridge(Options options);
  ~Bridge(); // removes the link(s)
  Bridge(const Bridge &) = delete;
  Bridge &operator=(const Bridge &) = delete;

  // Makes the pty pair(s) and the link(s); false with a message.
  bool Start(std::string &error);
  // Runs the line until the session ends, the time limit passes or Stop.
  Result Run();
  // From any thread or a signal handler.
  void Stop();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace spandspbridge
