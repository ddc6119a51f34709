// Parsing the simulator's command line and its fault list, and the usage text.
#include "tools/qvmodemsim/options.h"

#include "tools/common/link_command_line.h"

namespace qvmodemsim {

namespace {

// The class is compared as text, so "2.00" or " 1" is rejected.
bool IsClass(const std::string &c) { return c == "1" || c == "2" || c == "2.0"; }

// Station IDs go into frames and quoted reports: printable ASCII without '"'.
bool IsStationId(const std::string &id) {
  // An empty ID passes. On platforms where char is signed, bytes above 0x7E are negative and are
  // caught by the c < 0x20 test.
  if (id.size() > 20)
    return false;
  for (char c : id)
    if (c < 0x20 || c > 0x7E || c == '"')
      return false;
  return true;
}

} // namespace

// Splits at the first '='. Flag faults (the dial faults, error-init, fcerror, dcn, narrow) match
// only without '=', so "busy=1" ends up as an unknown fault. Each error message quotes the whole
// fault text.
bool AddFault(const std::string &text, Faults &f, std::string &error) {
  static const std::map<std::string, DialFault> dial = {
      {"busy", dfBusy},      {"no-answer", dfNoAnswer}, {"no-dialtone", dfNoDialtone},
      {"voice", dfVoice},    {"vcon", dfVcon},          {"no-carrier", dfNoCarrier},
      {"silence", dfSilence}};
  size_t eq = text.find('=');
  std::string name = text.substr(0, eq);
  std::string value = eq == std::string::npos ? "" : text.substr(eq + 1);
  auto d = dial.find(name);
  bool ok = true;
  if (d != dial.end() && eq == std::string::npos) {
    // Only one dial fault holds: a later one replaces an earlier one.
    f.dial = d->second;
  } else if (name == "error-init" && eq == std::string::npos) {
    f.errorInit = true;
  } else if (name == "fcerror" && eq == std::string::npos) {
    f.fcError = true;
  } else if (name == "dcn" && eq == std::string::npos) {
    f.dcn = true;
  } else if (name == "narrow" && eq == std::string::npos) {
    f.narrow = true;
  } else if (name == "ftt") {
    ok = qvtools::ParseWhole(value, 1, 9999, f.ftt);
  } else if (name == "silent-post-page") {
    int n = 0;
    ok = qvtools::ParseWhole(value, 1, 9999, n);
    // Set faults add up: "silent-post-page=2" and "silent-post-page=4" both hold.
    f.silentPostPage.insert(n);
  } else if (name == "drop-page") {
    ok = qvtools::ParseWhole(value, 1, 9999, f.dropPage);
  } else if (name == "dcn-page") {
    // Unlike the other page faults, dcn-page accepts only page 2 and above.
    ok = qvtools::ParseWhole(value, 2, 9999, f.dcnPage);
  } else if (name == "bad-fcs") {
    int n = 0;
    ok = qvtools::ParseWhole(value, 1, 9999, n);
    f.badFcs.insert(n);
  } else if (name == "slow") {
    ok = qvtools::ParseWhole(value, 0, 60000, f.slowMs);
  } else if (name == "page-status") {
    // Status before '@', page after: "page-status=2@1" sets pageStatus[1] = 2 (RTN for page 1). A
    // later entry for the same page replaces the status.
    size_t at = value.find('@');
    int s = 0, n = 0;
    ok = at != std::string::npos && qvtools::ParseWhole(value.substr(0, at), 1, 9, s) &&
         qvtools::ParseWhole(value.substr(at + 1), 1, 9999, n);
    if (ok)
      f.pageStatus[n] = s;
  } else {
    error = "unknown fault: " + text;
    return false;
  }
  if (!ok)
    error = "bad fault value: " + text;
  return ok;
}

std::string Usage() {
  return "usage: qvmodemsim LINK [--classes TEXT] [--answer C | --call C] [--send FILE.QFF]\n"
         "                  [--eom N]... [--id TEXT] [--fault F]... [--scenario FILE]\n"
         "                  [--line LINK2] [--capture DIR] [--ring-interval S] [--time-limit S]\n"
         "  C: 1, 2 or 2.0\n"
         "  --eom N: the calling far end ends page N with EOM and negotiates again\n"
         "  F: busy no-answer no-dialtone voice vcon no-carrier silence error-init drop-page=N\n"
         "     page-status=S@N bad-fcs=N fcerror slow=MS ftt=N dcn dcn-page=N silent-post-page=N\n"
         "     narrow\n";
}

bool ParseOptions(int argc, char **argv, Options &o, std::string &error) {
  using namespace qvtools;
  bool modeSet = false;
  // Builds one handler per flag. Both handlers share modeSet, so the second of --answer/--call
  // fails, even when the same flag is repeated.
  auto mode = [&o, &modeSet](FarMode m) {
    return [&o, &modeSet, m](const std::string &value, std::string &error) {
      if (modeSet || !IsClass(value)) {
        error = modeSet ? "only one of --answer and --call" : "class must be 1, 2 or 2.0: " + value;
        return false;
      }
      modeSet = true;
      o.mode = m;
      o.farClass = value;
      return true;
    };
  };
  const std::vector<TOption> options = {
      Text("--classes", o.classes),
      Value("--answer", mode(FarMode::fmAnswer)),
      Value("--call", mode(FarMode::fmCall)),
      Text("--send", o.sendFile),
      Value("--eom",
            [&o](const std::string &value, std::string &error) {
              int n = 0;
              if (!ParseWhole(value, 1, 9999, n)) {
                error = "bad page number: " + value;
                return false;
              }
              o.eomAfter.insert(n);
              return true;
            }),
      Value("--id",
            [&o](const std::string &value, std::string &error) {
              if (!IsStationId(value)) {
                error = "station ID must be printable, without '\"', at most 20 characters";
                return false;
              }
              o.id = value;
              return true;
            }),
      Value("--fault", [&o](const std::string &value,
                            std::string &error) { return AddFault(value, o.faults, error); }),
      Text("--scenario", o.scenarioFile),
      Text("--line", o.link2),
      Text("--capture", o.captureDir),
      Whole("--ring-interval", 1, 600, o.ringIntervalS, "bad ring interval"),
      Whole("--time-limit", 1, 86400, o.timeLimitS, "bad time limit"),
  };
  // The cross-checks come after the whole line is parsed because options may appear in any order.
  if (!ParseLinkCommandLine(argc, argv, options, o.link, error))
    return false;
  if (!o.link2.empty() && o.mode != FarMode::fmNone) {
    error = "--line joins two modems; --answer and --call need the far end";
    return false;
  }
  if ((!o.sendFile.empty() || !o.eomAfter.empty()) && o.mode != FarMode::fmCall) {
    // When both --send and --eom are given without --call, the message names --send.
    error = o.sendFile.empty() ? "--eom needs --call" : "--send needs --call";
    return false;
  }
  return true;
}

} // namespace qvmodemsim
