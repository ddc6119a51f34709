// Command line and fault list of the modem simulator.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qvmodemsim {

enum DialFault {
  dfNone,
  dfBusy,
  dfNoAnswer,
  dfNoDialtone,
  dfVoice,
  dfVcon,
  dfNoCarrier,
  dfSilence
};

struct Faults {
  DialFault dial = dfNone;       // what dialling meets
  bool errorInit = false;        // the first command line gets ERROR
  int dropPage = 0;              // the carrier is lost in this page (1-based)
  int dcnPage = 0;               // a calling far end ends with DCN in place of this page
  std::map<int, int> pageStatus; // page -> post-page answer (1 MCF, 2 RTN, 3 RTP, 4 PIN, 5 PIP;
                                 // above 5: a status no standard gives, reported as it is)
  int ftt = 0;                   // the far end answers this many training checks with FTT
  bool dcn = false;              // the far end answers the session choice (DCS) with DCN
  std::set<int> silentPostPage;  // the far end never answers these pages' post-page messages
  std::set<int> badFcs;          // frames to the DTE (1-based) that arrive damaged
  bool fcError = false;          // the next +FRM gets +FCERROR
  int slowMs = 0;                // every answer comes this much later
  bool narrow = false;           // the far end takes 215 mm (1728-pixel) pages only
};

// Adds one fault ("busy", "drop-page=2", "page-status=2@1", ...); false with a message.
bool AddFault(const std::string &text, Faults &faults, std::string &error);

enum class FarMode { fmNone, fmAnswer, fmCall };

struct Options {
  std::string link;
  std::string link2;                 // --line: second modem's link
  std::string classes = "0,1,2,2.0"; // AT+FCLASS=? answer
  FarMode mode = FarMode::fmNone;
  std::string farClass;           // the class the DTE is expected to use: 1, 2 or 2.0
  std::string sendFile;           // QFF pages the far end sends (default: two built-in ones)
  std::set<int> eomAfter;         // pages the calling far end ends with EOM (1-based)
  std::string id = "QV MODEMSIM"; // far end's station ID
  Faults faults;
  std::string scenarioFile;
  std::string captureDir;
  int ringIntervalS = 5;
  int timeLimitS = 300;
};

// false with a message on bad usage.
bool ParseOptions(int argc, char **argv, Options &options, std::string &error);
std::string Usage();

} // namespace qvmodemsim
